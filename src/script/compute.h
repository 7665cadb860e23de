// The expression evaluator of '$' attributes and Lua's var function.
//
// Operands are integer literals (decimal or 0x hexadecimal, with a sign only
// directly before a literal), 'quoted' strings, parenthesised sub-expressions
// and variable names, in which "(expr)" splices the value of expr into the
// name. A missing variable is created with 0. Operators, by precedence:
// * / %, + -, < > <= >=, == !=, &&, ||; each level reduces left to right.
// + concatenates unless both sides are numeric; == and != compare text when
// either side is string-typed. Arithmetic wraps at 32 bits. A concatenation
// longer than kMaxStringBytes fails the evaluation.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "script/variables.h"

namespace velmora {

class CCompute : public CVariables {
public:
    // Deeper parenthesis nesting than this makes the evaluation fail.
    static constexpr int kMaxDepth = 256;
    // The longest text a script's string operations may make (concatenation
    // here, the var tag's text operations): far past what any game keeps in
    // a variable, and short enough that one operation takes no noticeable
    // time, so that a loop that doubles a text ends here instead of holding
    // the game for many seconds and all its memory.
    static constexpr size_t kMaxStringBytes = 16 << 20;

    // Text is UTF-8 until SetCharset says otherwise.
    CCompute();

    // Returns true on failure (malformed expression, division or remainder by
    // 0, nesting too deep, a text past kMaxStringBytes); result is untouched
    // then.
    bool Evaluate(std::string_view text, CVariant& result);
    // Whether an evaluation failed on kMaxStringBytes since the last call
    // (which the caller logs; the evaluation itself only fails).
    bool TakeStringLimitHit() { return std::exchange(m_stringLimitHit, false); }

    int GetCharset() const { return m_charset; }
    void SetCharset(int charset) { m_charset = charset; }

private:
    struct SToken {
        const CVariant* value;  // operand, or nullptr for an operator
        int op;
    };

    bool EvaluateRange(const char*& p, const char* end, int depth, bool inParens, const CVariant*& out);
    bool ReadOperand(const char*& p, const char* end, int depth, const CVariant*& out);
    bool ReadName(const char*& p, const char* end, int depth, const CVariant*& out);
    bool Reduce(size_t base, const CVariant*& out);
    CVariant* NewTemporary();

    int m_charset;
    char m_quote = '\'';
    std::vector<SToken> m_tokens;
    // Temporaries of the running evaluation; kept allocated between runs.
    std::vector<std::unique_ptr<CVariant>> m_temporaries;
    size_t m_temporariesUsed = 0;
    bool m_stringLimitHit = false;
};

}  // namespace velmora
