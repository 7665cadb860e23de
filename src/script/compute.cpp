/*
 * Evaluates an expression in two stages. EvaluateRange reads alternating operand and operator
 * tokens onto m_tokens above a base mark, recursing for each parenthesis. Reduce then collapses
 * that slice one precedence level at a time. Operands point either at stored variables or at
 * temporaries from a pool that Evaluate rewinds when it ends, so a result must be copied out
 * before the next evaluation.
 */
#include "script/compute.h"

#include <climits>
#include <string>

#include "core/charset.h"
#include "core/hex.h"

namespace velmora {

namespace {

enum EOperator : int {
    OP_NONE,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_ADD,
    OP_SUB,
    OP_LT,
    OP_GT,
    OP_LE,
    OP_GE,
    OP_EQ,
    OP_NE,
    OP_AND,
    OP_OR,
};

// Lower levels bind tighter; OP_OR falls to the default, 5, which Reduce's six-level loop handles
// last.
int Level(int op) {
    switch (op) {
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
            return 0;
        case OP_ADD:
        case OP_SUB:
            return 1;
        case OP_LT:
        case OP_GT:
        case OP_LE:
        case OP_GE:
            return 2;
        case OP_EQ:
        case OP_NE:
            return 3;
        case OP_AND:
            return 4;
        default:
            return 5;
    }
}

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// '=', '!', '&' and '|' end a name and cannot start an operand, even though alone they are no
// operator, so a lone '=' fails the expression.
bool IsOperatorChar(char c) {
    switch (c) {
        case '*':
        case '/':
        case '%':
        case '+':
        case '-':
        case '<':
        case '>':
        case '=':
        case '!':
        case '&':
        case '|':
            return true;
        default:
            return false;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int ReadOperator(const char*& p, const char* end) {
    // Two-character operators are tried first, so that "<=" is not read as "<" followed by a stray
    // "=".
    if (end - p >= 2) {
        const char a = p[0], b = p[1];
        int op = OP_NONE;
        // A '=' after any other character leaves OP_NONE here and the single-character switch
        // decides: in "a+=1" the '+' is read, then '=' fails as an operand.
        if (b == '=')
            op = a == '<' ? OP_LE : a == '>' ? OP_GE : a == '=' ? OP_EQ : a == '!' ? OP_NE : OP_NONE;
        else if (a == '&' && b == '&')
            op = OP_AND;
        else if (a == '|' && b == '|')
            op = OP_OR;
        if (op != OP_NONE) {
            p += 2;
            return op;
        }
    }
    int op = OP_NONE;
    switch (*p) {
        case '*':
            op = OP_MUL;
            break;
        case '/':
            op = OP_DIV;
            break;
        case '%':
            op = OP_MOD;
            break;
        case '+':
            op = OP_ADD;
            break;
        case '-':
            op = OP_SUB;
            break;
        case '<':
            op = OP_LT;
            break;
        case '>':
            op = OP_GT;
            break;
        default:
            return OP_NONE;
    }
    ++p;
    return op;
}

// Arithmetic goes through unsigned values, so overflow wraps at 32 bits instead of being
// undefined.
uint32_t U(int32_t v) {
    return static_cast<uint32_t>(v);
}

}  // namespace

CCompute::CCompute() : m_charset(CHARSET_UTF8) {}

// Objects past the used mark are reused; unique_ptr keeps each one at a fixed address while the
// vector grows, so tokens may hold their pointers.
CVariant* CCompute::NewTemporary() {
    if (m_temporariesUsed == m_temporaries.size()) m_temporaries.push_back(std::make_unique<CVariant>());
    return m_temporaries[m_temporariesUsed++].get();
}

bool CCompute::Evaluate(std::string_view text, CVariant& result) {
    // Both marks are restored on success and on failure alike, leaving the pool and token stack as
    // this call found them.
    const size_t tempBase = m_temporariesUsed;
    const size_t tokenBase = m_tokens.size();
    const char* p = text.data();
    const CVariant* out = nullptr;
    bool failed = EvaluateRange(p, text.data() + text.size(), 0, false, out);
    // The value is copied out before the rewind below lets the next evaluation reuse the
    // temporary.
    if (!failed) result = *out;
    m_tokens.resize(tokenBase);
    m_temporariesUsed = tempBase;
    return failed;
}

bool CCompute::EvaluateRange(const char*& p, const char* end, int depth, bool inParens,
                             const CVariant*& out) {
    if (depth > kMaxDepth) return true;
    const size_t base = m_tokens.size();
    bool expectOperand = true;
    while (true) {
        while (p < end && IsSeparator(*p)) ++p;
        if (p == end) {
            if (inParens) return true;  // "(" without ")"
            break;
        }
        if (*p == ')') {
            if (!inParens) return true;
            ++p;
            break;
        }
        if (expectOperand) {
            const CVariant* operand = nullptr;
            if (ReadOperand(p, end, depth, operand)) return true;
            m_tokens.push_back({operand, OP_NONE});
        } else {
            int op = ReadOperator(p, end);
            if (op == OP_NONE) return true;  // two operands in a row, or a stray character
            m_tokens.push_back({nullptr, op});
        }
        expectOperand = !expectOperand;
    }
    if (expectOperand) return true;  // empty, or ends with an operator
    bool failed = Reduce(base, out);
    m_tokens.resize(base);
    return failed;
}

bool CCompute::ReadOperand(const char*& p, const char* end, int depth, const CVariant*& out) {
    char c = *p;
    // A sign belongs to a literal only.
    bool negative = false;
    // A sign is taken only when a digit follows: "a*-1" multiplies by the literal -1, while "-a"
    // fails because '-' cannot start an operand.
    if ((c == '+' || c == '-') && end - p >= 2 && IsDigit(p[1])) {
        negative = c == '-';
        c = *++p;
    }
    if (IsDigit(c)) {
        uint32_t value = 0;
        if (c == '0' && end - p >= 2 && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            for (; p < end; ++p) {
                int d = HexValue(*p);
                if (d < 0) break;
                value = value * 16 + static_cast<uint32_t>(d);
            }
        } else {
            for (; p < end && IsDigit(*p); ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
        }
        CVariant* v = NewTemporary();
        // The sign is applied in unsigned arithmetic: "-5" gives 0u - 5 = 4294967291, which
        // converts to -5.
        v->SetInt(static_cast<int32_t>(negative ? 0u - value : value));
        out = v;
        return false;
    }
    if (c == m_quote) {
        ++p;
        std::string text;
        while (true) {
            if (p >= end) return true;  // unterminated string
            if (*p == m_quote) {
                ++p;
                break;
            }
            // A backslash makes the following character literal, so a quote can appear inside the
            // text.
            if (*p == '\\') {
                ++p;
                if (p >= end) return true;
            }
            // A whole character of the current charset is copied, so a byte inside a multi-byte
            // character is never taken for a quote or backslash.
            size_t n = CharLengthAt(m_charset, std::string_view(p, end - p), 0);
            text.append(p, n);
            p += n;
        }
        CVariant* v = NewTemporary();
        v->SetString(std::move(text));
        out = v;
        return false;
    }
    if (c == '(') {
        ++p;
        return EvaluateRange(p, end, depth + 1, true, out);
    }
    if (IsOperatorChar(c)) return true;  // operator where an operand belongs
    return ReadName(p, end, depth, out);
}

bool CCompute::ReadName(const char*& p, const char* end, int depth, const CVariant*& out) {
    const char* start = p;
    std::string spliced;  // used once the name contains a sub-expression
    bool splicing = false;
    // A name runs to a separator, an operator character or ')'; each '(' inside evaluates a
    // sub-expression whose text is spliced in, so "flag(i)" names flag followed by the text of i's
    // value.
    while (p < end && !IsSeparator(*p) && !IsOperatorChar(*p) && *p != ')') {
        if (*p == '(') {
            if (!splicing) spliced.assign(start, p);
            splicing = true;
            ++p;
            const CVariant* inner = nullptr;
            if (EvaluateRange(p, end, depth + 1, true, inner)) return true;
            spliced += inner->ToString();
            continue;
        }
        size_t n = CharLengthAt(m_charset, std::string_view(p, end - p), 0);
        if (splicing) spliced.append(p, n);
        p += n;
    }
    const std::string_view name = splicing ? std::string_view(spliced) : std::string_view(start, p - start);
    const CVariant* v = Find(name);
    // An unknown name is created as 0 and then looked up again, so the operand points at the
    // stored variable.
    if (!v) {
        SetInt(name, 0);
        v = Find(name);
        if (!v) return true;
    }
    out = v;
    return false;
}

bool CCompute::Reduce(size_t base, const CVariant*& out) {
    unsigned levels = 0;
    // Operators sit at odd offsets from base; the mask records which levels occur, so absent
    // levels cost no pass.
    for (size_t i = base + 1; i < m_tokens.size(); i += 2) levels |= 1u << Level(m_tokens[i].op);
    for (int level = 0; level < 6; ++level) {
        if (!(levels & (1u << level))) continue;
        // w is the write index of an in-place compaction: "1+2*3" becomes [1,+,6] after level 0
        // and [7] after level 1.
        size_t w = base;
        for (size_t i = base + 1; i < m_tokens.size(); i += 2) {
            const int op = m_tokens[i].op;
            const CVariant* rhs = m_tokens[i + 1].value;
            if (Level(op) != level) {
                m_tokens[++w] = m_tokens[i];
                m_tokens[++w] = m_tokens[i + 1];
                continue;
            }
            // The left side is the value already written at w, so each level reduces left to
            // right: "8-2-1" gives 5.
            const CVariant& a = *m_tokens[w].value;
            const CVariant& b = *rhs;
            CVariant* r = NewTemporary();
            switch (op) {
                case OP_MUL:
                    r->SetInt(static_cast<int32_t>(U(a.ToInt()) * U(b.ToInt())));
                    break;
                case OP_DIV:
                case OP_MOD: {
                    const int32_t x = a.ToInt(), y = b.ToInt();
                    if (y == 0) return true;
                    // INT_MIN / -1 overflows in int, so it is given as INT_MIN, with a remainder
                    // of 0.
                    if (x == INT_MIN && y == -1)
                        r->SetInt(op == OP_DIV ? INT_MIN : 0);
                    else
                        r->SetInt(op == OP_DIV ? x / y : x % y);
                    break;
                }
                case OP_ADD:
                    if (a.IsNumeric() && b.IsNumeric())
                        r->SetInt(static_cast<int32_t>(U(a.ToInt()) + U(b.ToInt())));
                    else if (a.ToString().size() + b.ToString().size() > kMaxStringBytes)
                        return m_stringLimitHit = true;
                    else
                        r->SetString(a.ToString() + b.ToString());
                    break;
                case OP_SUB:
                    r->SetInt(static_cast<int32_t>(U(a.ToInt()) - U(b.ToInt())));
                    break;
                case OP_LT:
                    r->SetInt(a.ToInt() < b.ToInt());
                    break;
                case OP_GT:
                    r->SetInt(a.ToInt() > b.ToInt());
                    break;
                case OP_LE:
                    r->SetInt(a.ToInt() <= b.ToInt());
                    break;
                case OP_GE:
                    r->SetInt(a.ToInt() >= b.ToInt());
                    break;
                case OP_EQ:
                case OP_NE: {
                    bool equal = (!a.IsString() && !b.IsString()) ? a.ToInt() == b.ToInt()
                                                                  : a.ToString() == b.ToString();
                    r->SetInt(equal == (op == OP_EQ));
                    break;
                }
                case OP_AND:
                    // Both sides are already evaluated, so && and || do not short-circuit; the
                    // result is 1 or 0.
                    r->SetInt(a.ToInt() != 0 && b.ToInt() != 0);
                    break;
                default:
                    r->SetInt(a.ToInt() != 0 || b.ToInt() != 0);
                    break;
            }
            m_tokens[w].value = r;
        }
        m_tokens.resize(w + 1);
    }
    out = m_tokens[base].value;
    return false;
}

}  // namespace velmora
