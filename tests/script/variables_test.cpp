/*
 * Tests the script variable layer. CVariant converts text to integers. CVariables deletes and
 * looks up names. The $-expression evaluator sits behind CVelmoraVariables Expand and Evaluate.
 * The tests also cover the f., g., s., t. and bare namespaces, the global-change flag, the scope
 * stack, and CSerializer round trips of variables and script blocks. Each test builds its own
 * store, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/script_block.h"
#include "script/velmora_variables.h"

namespace velmora {
namespace {

// Rules these cases pin down: decimal text with an optional '-' is numeric, and '+' parses but is
// not numeric. 0x or 0X reads as hex. A trailing non-digit stops the parse and makes the text
// non-numeric, and a leading space gives 0. Values wrap to 32 bits, so 4294967297 gives 1,
// 2147483648 gives INT32_MIN and 0xFFFFFFFF gives -1. "0x" and "-" alone count as numeric 0.
TEST(Variant, Conversions) {
    struct {
        const char* text;
        int32_t value;
        bool numeric;
    } cases[] = {
        {"12", 12, true},         {"-12", -12, true},
        {"+12", 12, false},       {"0x1F", 31, true},
        {"0XfF", 255, true},      {"0x", 0, true},
        {"-", 0, true},           {"", 0, false},
        {"12ab", 12, false},      {" 1", 0, false},
        {"0x1g", 1, false},       {"-0x10", 0, false},
        {"4294967297", 1, true},  {"2147483648", INT32_MIN, true},
        {"0xFFFFFFFF", -1, true}, {"abc", 0, false},
    };
    for (const auto& c : cases) {
        CVariant v{std::string(c.text)};
        EXPECT_EQ(v.ToInt(), c.value) << c.text;
        EXPECT_EQ(v.IsNumeric(), c.numeric) << c.text;
        // Text given at construction stays a string and comes back verbatim, even when it is
        // numeric.
        EXPECT_TRUE(v.IsString());
        EXPECT_EQ(v.ToString(), c.text);
    }
    CVariant n(-42);
    EXPECT_EQ(n.ToString(), "-42");
    EXPECT_TRUE(n.EqualsInt(-42));
    n.SetInt(7);  // the cached text goes with the old value
    EXPECT_EQ(n.ToString(), "7");
    n.SetString("0x10");
    EXPECT_EQ(n.ToInt(), 16);
    n.SetString("9");
    EXPECT_EQ(n.ToInt(), 9);
    // EqualsInt needs the whole text to be numeric; a matching leading number is not enough.
    EXPECT_FALSE(CVariant(std::string("5x")).EqualsInt(5));
}

// Delete removes only the name itself when it exists. When the name is absent, it removes each
// variable named with that name plus "." in front, so f.items survives because it lacks the dot.
TEST(Variables, DeleteRules) {
    CVariables v;
    for (const char* name : {"f.item", "f.item.count", "f.item.name", "f.items", "g.a"}) v.SetInt(name, 1);
    v.Delete("f.item");  // exists: only itself
    EXPECT_EQ(v.Find("f.item"), nullptr);
    EXPECT_NE(v.Find("f.item.count"), nullptr);
    v.Delete("f.item");  // now absent: its "." children
    EXPECT_EQ(v.Find("f.item.count"), nullptr);
    EXPECT_EQ(v.Find("f.item.name"), nullptr);
    EXPECT_NE(v.Find("f.items"), nullptr);
    v.Delete("");
    EXPECT_TRUE(v.Variables().empty());
    EXPECT_EQ(v.GetInt("nothing"), 0);
    EXPECT_EQ(v.GetString("nothing"), "");
    EXPECT_EQ(v.Find("nothing"), nullptr);  // reading does not create
}

// Expressions against their expanded text; each runs on a fresh store with
// f.a = 1 (integer), f.s = "01" (string), f.p = "f.q", f.q = 5.
TEST(Compute, Expressions) {
    // Rules shown here: integer division truncates toward zero, and dividing by zero gives empty
    // text. + adds when both sides are numeric and joins otherwise. == with a string operand
    // behaves as text comparison, so '01'==1 is 0 while f.s+1 is 2. Each extra $ evaluates the
    // result again: $$f.p evaluates "f.q" to 5. Unary minus applies only to a literal, and
    // arithmetic wraps to 32 bits.
    struct {
        const char* value;
        const char* result;
    } cases[] = {
        {"$1+2*3", "7"},
        {"$(1+2)*3", "9"},
        {"$10/3", "3"},
        {"$-7%3", "-1"},
        {"$7/0", ""},
        {"$7%0", ""},
        {"$'ab'+'cd'", "abcd"},
        {"$'1'+2", "3"},
        {"$'a'+1", "a1"},
        {"$'5'-'2'", "3"},
        {"$'1'==1", "1"},
        {"$'01'==1", "0"},
        {"$f.a==1", "1"},
        {"$f.s==1", "0"},
        {"$f.s+1", "2"},
        {"$0x10+1", "17"},
        {"$'0x10'+1", "17"},
        {"$$f.p", "5"},
        {"$f.p", "f.q"},
        {"$$$'1+1'", "2"},
        {"plain $1", "plain $1"},
        {"$", ""},
        {"$ ( 1 + 2 ) * 2 ", "6"},
        {"$1 2", ""},
        {"$1+", ""},
        {"$*1", ""},
        {"$-f.a", ""},
        {"$- 1", ""},
        {"$1--1", "2"},
        {"$1-+1", "0"},
        {"$(1", ""},
        {"$1)", ""},
        {"$()", ""},
        {"$'abc", ""},
        {"$a=1", ""},
        {"$!1", ""},
        {"$12ab", ""},
        {"$1<2", "1"},
        {"$2<=1", "0"},
        {"$1>=1", "1"},
        {"$'b'!='a'", "1"},
        {"$1+1==2&&0||3", "1"},
        {"$1&&2==2", "1"},
        {"$0||0", "0"},
        {"$1 == 1 && 2 > 3", "0"},
        {"$10-2-3", "5"},
        {"$100/10/5", "2"},
        {"$2147483647+1", "-2147483648"},
        {"$-2147483648/-1", "-2147483648"},
        {"$65536*65536", "0"},
        {"$'it\\'s'", "it's"},
        {"$'\xE3\x81\x82'+'\xE3\x81\x84'", "\xE3\x81\x82\xE3\x81\x84"},
        // A stray UTF-8 lead byte never takes the closing quote with it.
        {"$'caf\xE9'+'s'", "caf\xE9s"},
        {"$'\xC3'=='\xC3'", "1"},
        {"$'a' == 'a'", "1"},
        {"$f.s=='01'", "1"},
    };
    for (const auto& c : cases) {
        CVelmoraVariables vars;
        vars.SetInt("f.a", 1);
        vars.SetString("f.s", "01");
        vars.SetString("f.p", "f.q");
        vars.SetInt("f.q", 5);
        // A fresh store per case keeps variables that evaluation creates from leaking into later
        // cases.
        EXPECT_EQ(vars.Expand(c.value), c.result) << c.value;
    }
}

TEST(Compute, CreatesVariables) {
    CVelmoraVariables vars;
    // Reading an unknown name in an expression creates it as integer 0, not as a string.
    EXPECT_EQ(vars.Expand("$f.n"), "0");
    ASSERT_NE(vars.Find("f.n"), nullptr);
    EXPECT_FALSE(vars.Find("f.n")->IsString());

    vars.SetInt("f.i", 2);
    // A parenthesised expression after a name is evaluated and spliced into the name:
    // f.item(f.i+1) reads f.item3, which is 0, plus 1 gives 1.
    EXPECT_EQ(vars.Expand("$f.item(f.i+1)+1"), "1");
    EXPECT_NE(vars.Find("f.item3"), nullptr);
    vars.SetString("f.item3", "x");
    EXPECT_EQ(vars.Expand("$f.item(1+2)"), "x");
    EXPECT_EQ(vars.Expand("$f.a(1)b(2)"), "0");
    EXPECT_NE(vars.Find("f.a1b2"), nullptr);
    // Both sides of && and || are evaluated.
    vars.Expand("$0&&f.left");
    vars.Expand("$1||f.right");
    EXPECT_NE(vars.Find("f.left"), nullptr);
    EXPECT_NE(vars.Find("f.right"), nullptr);
    // A failed evaluation still keeps what it created before failing.
    EXPECT_EQ(vars.Expand("$f.before 1"), "");
    EXPECT_NE(vars.Find("f.before"), nullptr);
}

TEST(Compute, NestingLimit) {
    CVelmoraVariables vars;
    CVariant r;
    const int ok = CCompute::kMaxDepth;
    // Evaluate returns false on success. Exactly kMaxDepth levels still evaluate, while 100000
    // levels of parentheses or of name indexes fail instead of exhausting the stack.
    EXPECT_FALSE(vars.Evaluate(std::string(ok, '(') + "1" + std::string(ok, ')'), r));
    EXPECT_EQ(r.ToInt(), 1);
    const int deep = 100000;
    EXPECT_TRUE(vars.Evaluate(std::string(deep, '(') + "1" + std::string(deep, ')'), r));
    std::string name;
    for (int i = 0; i < deep; ++i) name += "a(";
    EXPECT_TRUE(vars.Evaluate(name, r));
}

TEST(VelmoraVariables, Namespaces) {
    CVelmoraVariables vars;
    for (const char* name : {"s.x", "g.x", "t.x", "f.x", "x"}) vars.SetInt(name, 1);
    CVelmoraVariables copy;
    for (const char* name : {"s.x", "g.x", "t.x", "f.x", "x"}) copy.SetInt(name, 1);
    // Delete("") keeps only s.x of the five names, and ClearForLoad keeps g.x and s.x.
    vars.Delete("");
    EXPECT_EQ(vars.Variables().size(), 1u);
    EXPECT_NE(vars.Find("s.x"), nullptr);
    copy.ClearForLoad();
    EXPECT_EQ(copy.Variables().size(), 2u);
    EXPECT_NE(copy.Find("g.x"), nullptr);
    EXPECT_NE(copy.Find("s.x"), nullptr);
}

TEST(VelmoraVariables, GlobalChangeFlag) {
    CVelmoraVariables vars;
    vars.SetInt("f.x", 3);
    // Only a change to a g. variable raises the flag. Setting the same integer, or text equal to
    // its form ("3"), leaves it down, while "03" differs as text and raises it.
    EXPECT_FALSE(vars.IsGlobalChanged());
    vars.SetInt("g.x", 3);
    EXPECT_TRUE(vars.IsGlobalChanged());
    vars.SetGlobalChanged(false);
    vars.SetInt("g.x", 3);
    vars.SetString("g.x", "3");
    EXPECT_FALSE(vars.IsGlobalChanged());
    vars.SetString("g.x", "03");
    EXPECT_TRUE(vars.IsGlobalChanged());
    vars.SetGlobalChanged(false);
    vars.Expand("$g.new");  // created by an expression
    EXPECT_TRUE(vars.IsGlobalChanged());

    // Setting an equal integer keeps the string type.
    vars.SetString("f.s", "5");
    vars.SetInt("f.s", 5);
    EXPECT_TRUE(vars.Find("f.s")->IsString());
    vars.SetString("f.h", "0x5");
    vars.SetInt("f.h", 5);
    EXPECT_TRUE(vars.Find("f.h")->IsString());
}

TEST(VelmoraVariables, Scopes) {
    CVelmoraVariables vars;
    vars.SetInt("a", 1);
    vars.SetInt("b", 1);
    // With no scope, GetTopScope is null and PopScope returns true. Reads consult only the top
    // scope and then the main store, while setters always write the main store, so a value set
    // there shows once its scopes are popped.
    EXPECT_EQ(vars.GetTopScope(), nullptr);
    EXPECT_TRUE(vars.PopScope());
    vars.PushScope();
    vars.GetTopScope()->SetString("a", "outer");
    vars.GetTopScope()->SetString("c", "outer");
    vars.PushScope();
    vars.GetTopScope()->SetString("a", "inner");
    EXPECT_EQ(vars.GetString("a"), "inner");
    EXPECT_EQ(vars.GetString("b"), "1");
    EXPECT_EQ(vars.GetString("c"), "");  // lower scopes are never consulted
    EXPECT_EQ(vars.Expand("$a+'!'"), "inner!");
    vars.SetInt("a", 5);  // setters write the main store
    EXPECT_EQ(vars.GetString("a"), "inner");
    EXPECT_FALSE(vars.PopScope());
    EXPECT_EQ(vars.GetString("a"), "outer");
    EXPECT_FALSE(vars.PopScope());
    EXPECT_EQ(vars.GetInt("a"), 5);
}

TEST(VelmoraVariables, SaveAndLoad) {
    CVelmoraVariables vars;
    vars.SetInt("f.n", 5);
    vars.SetString("name", "\xE3\x81\x82");
    vars.SetInt("g.keep", 1);
    vars.SetInt("s.keep", 1);
    vars.SetInt("t.gone", 1);
    vars.PushScope();
    vars.GetTopScope()->SetString("a", "1");
    vars.PushScope();
    vars.GetTopScope()->SetString("b", "2");

    CSerializer writer;
    writer.WriteObject(1, vars);
    CMemory data = writer.Finish();

    CVelmoraVariables loaded;
    loaded.SetInt("g.keep", 7);
    loaded.SetInt("f.stale", 1);
    loaded.SetInt("t.stale", 1);
    // The loaded store drops its own f. and t. variables and keeps its g. value over the saved
    // one. The saved s. and t. variables are not restored. f.n returns as a string that still
    // compares equal to 5, and both scopes return with b on top.
    CSerializer reader(data, CSerializer::LAYOUT_0);
    ASSERT_FALSE(reader.ReadObject(1, loaded));
    EXPECT_EQ(loaded.Find("f.stale"), nullptr);
    EXPECT_EQ(loaded.Find("t.stale"), nullptr);
    EXPECT_EQ(loaded.Find("t.gone"), nullptr);
    EXPECT_EQ(loaded.Find("s.keep"), nullptr);
    EXPECT_EQ(loaded.GetInt("g.keep"), 7);
    EXPECT_EQ(loaded.GetString("name"), "\xE3\x81\x82");
    ASSERT_NE(loaded.Find("f.n"), nullptr);
    EXPECT_TRUE(loaded.Find("f.n")->IsString());
    EXPECT_EQ(loaded.Expand("$f.n==5"), "1");
    ASSERT_EQ(loaded.GetScopeCount(), 2u);
    EXPECT_EQ(loaded.GetString("b"), "2");
    loaded.PopScope();
    EXPECT_EQ(loaded.GetString("a"), "1");
}

TEST(ScriptBlock, SerializedForms) {
    CScriptBlock tag("lyc", {{"id", "1"}, {"file", "a b"}}, 12);
    CSerializer writer;
    writer.WriteObject(4, tag);
    CMemory data = writer.Finish();
    CScriptBlock back;
    CSerializer reader(data, CSerializer::LAYOUT_0);
    ASSERT_FALSE(reader.ReadObject(4, back));
    EXPECT_EQ(back, tag);

    // The older text-block form: field 1 = 0 and the text in the name.
    CSerializer old;
    old.BeginField(4, true);
    old.WriteIntField(1, 0);
    // The line value 3 becomes the block's third constructor value, and the text of field 3
    // becomes the print tag's data.
    old.WriteU32Field(2, 3);
    old.WriteStringField(3, "text");
    old.EndObject();
    CMemory oldData = old.Finish();
    CSerializer oldReader(oldData, CSerializer::LAYOUT_0);
    ASSERT_FALSE(oldReader.ReadObject(4, back));
    EXPECT_EQ(back, CScriptBlock("print", {{"data", "text"}}, 3));
}

}  // namespace
}  // namespace velmora
