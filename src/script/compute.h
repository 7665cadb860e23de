// The expression evaluator of '$' attributes and Lua's var function.
//
// Operands are integer literals (decimal or 0x hexadecimal, with a sign only
// directly before a literal), 'quoted' strings, parenthesised sub-expressions
// and variable names, in which "(expr)" splices the value of expr into the
// name. A missing variable is created with 0. Operators, by precedence:
// * / %, + -, < > <= >=, == !=, &&, ||; each level reduces left to right.
// + concatenates unless both sides are numeric; == and != compare text when
// either side is string-typed. Arithmetic wraps at 32 bits.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "script/variables.h"

namespace velmora {

class CCompute : public CVariables {
public:
    // Deeper parenthesis nesting than this makes the evaluation fail.
    static constexpr int kMaxDepth = 256;

    // Text is UTF-8 until SetCharset says otherwise.
    CCompute();

    // Returns true on failure (malformed expression, division or remainder by
    // 0, nesting too deep); result is untouched then.
    bool Evaluate(std::string_view text, CVariant& result);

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
};

}  // namespace velmora
