/*
 * Reimplements Lua 5.1's find, match, gmatch and gsub as C closures that share one check userdata
 * as their upvalue 1, or upvalue 4 for the gmatch iterator. Each entry point asks the check with
 * zero steps, fills an SMatch with Begin, then runs the recursive Match over the subject. Match
 * and its repetition and capture helpers add to the SMatch's pending count through Steps, which
 * hands a batch to the check only when it is large enough. Settle reports the remainder before
 * results are pushed or a Lua function is called. Every recursive step passes through Deeper, so
 * the depth counter bounds the C stack.
 */
#include "lua/bounded_patterns.h"

#include <lua.hpp>

#include <cctype>
#include <cstddef>
#include <cstring>

// Everything here may be left by a Lua error (a longjmp): no function holds
// an object with a destructor.

namespace velmora {

namespace {

constexpr char kEscape = '%';
// A find pattern with none of these bytes before its first '\0' takes the plain search path.
constexpr const char* kSpecials = "^$*+?.([%-";
// Capture length markers: kUnfinished is an opened capture whose ')' is not reached yet, and
// kPosition is a "()" capture that yields its 1-based position. Both are negative, so no real
// length can equal them.
constexpr ptrdiff_t kUnfinished = -1;
constexpr ptrdiff_t kPosition = -2;

// The callback and its context, kept in a userdata that all the closures share.
struct SCheck {
    TPatternCheck check;
    void* context;
};

// The state of one search: the subject bounds, the steps not yet reported, how many captures are
// open or closed (level), the nesting through Deeper, and each capture's start and length or
// marker.
struct SMatch {
    const char* srcInit;
    const char* srcEnd;
    lua_State* L;
    const SCheck* check;
    long long pending;
    int level;
    int depth;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[LUA_MAXCAPTURES];
};

// A malformed pattern: the message with the caller's place, as Lua's own.
[[noreturn]] void Raise(lua_State* L, const char* message) {
    // luaL_error adds the caller's position and longjmps, so control never comes back here.
    luaL_error(L, "%s", message);
    __builtin_unreachable();
}

// A limit the check reports: its own text, which names the limit.
void Ask(lua_State* L, const SCheck& check, long long steps) {
    // A non-null text is raised as it is, without a position prefix; lua_pushstring copies it, so
    // the check may reuse its buffer.
    if (const char* stop = check.check(check.context, steps)) {
        lua_pushstring(L, stop);
        lua_error(L);
    }
}

// Batches the report: pending grows until it reaches kPatternCheckSteps (65536), then the whole
// batch goes to the check at once. For example, pending 65535 plus 1 asks with 65536 and resets to
// 0, so most steps cost only an add and a compare.
void Steps(SMatch& ms, long long count) {
    ms.pending += count;
    if (ms.pending < kPatternCheckSteps) return;
    const long long steps = ms.pending;
    ms.pending = 0;
    Ask(ms.L, *ms.check, steps);
}

// Hands the steps not yet reported to the check.
void Settle(SMatch& ms) {
    const long long steps = ms.pending;
    ms.pending = 0;
    // With nothing pending the check is not called at all.
    if (steps) Ask(ms.L, *ms.check, steps);
}

// ctype functions and comparisons with subject bytes need 0..255, not negative char values.
unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}

// Upvalue 1 for find, match and gsub, and 4 for the gmatch iterator.
const SCheck& CheckOf(lua_State* L, int upvalue) {
    return *static_cast<const SCheck*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

// Callers reset level and depth again before each start position they try.
void Begin(SMatch& ms, lua_State* L, const SCheck& check, const char* s, size_t length) {
    ms.L = L;
    ms.check = &check;
    ms.srcInit = s;
    ms.srcEnd = s + length;
    ms.pending = 0;
    ms.level = 0;
    ms.depth = 0;
}

// l arrives as the digit character, so '1' maps to index 0. "%2" with one capture (level 1) gives
// 1, which is not below 1, so it raises. A capture still open also raises.
int CheckCapture(SMatch& ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms.level || ms.capture[l].len == kUnfinished) Raise(ms.L, "invalid capture index");
    return l;
}

// Searching from the innermost capture outwards, the last opened one that is still unfinished is
// the one a ')' closes.
int CaptureToClose(SMatch& ms) {
    for (int level = ms.level - 1; level >= 0; --level)
        if (ms.capture[level].len == kUnfinished) return level;
    Raise(ms.L, "invalid pattern capture");
}

// Returns the pointer just past one class: two bytes for "%x", through the ']' for a set, and one
// byte otherwise. Because the loop tests for ']' only after a byte, a ']' right after "[" or "[^"
// is a member, so "[]a]" ends after its second ']'.
const char* ClassEnd(SMatch& ms, const char* p) {
    switch (*p++) {
        case kEscape:
            if (*p == '\0') Raise(ms.L, "malformed pattern (ends with '%')");
            return p + 1;
        case '[':
            if (*p == '^') p++;
            do {
                if (*p == '\0') Raise(ms.L, "malformed pattern (missing ']')");
                // An escape also skips the next byte, so "%]" does not close the set.
                if (*(p++) == kEscape && *p != '\0') p++;
            } while (*p != ']');
            return p + 1;
        default:
            return p;
    }
}

// A lowercase class letter picks the ctype test and the uppercase letter complements it, so %D
// matches any non-digit. Any other byte after '%' matches only itself, as "%." matches '.'.
bool MatchClass(int c, int cl) {
    bool result;
    switch (std::tolower(cl)) {
        case 'a':
            result = std::isalpha(c);
            break;
        case 'c':
            result = std::iscntrl(c);
            break;
        case 'd':
            result = std::isdigit(c);
            break;
        case 'l':
            result = std::islower(c);
            break;
        case 'p':
            result = std::ispunct(c);
            break;
        case 's':
            result = std::isspace(c);
            break;
        case 'u':
            result = std::isupper(c);
            break;
        case 'w':
            result = std::isalnum(c);
            break;
        case 'x':
            result = std::isxdigit(c);
            break;
        case 'z':
            result = c == 0;
            break;
        default:
            return cl == c;
    }
    return std::isupper(cl) ? !result : result;
}

// p points at '[', ec at its ']'.
bool MatchBracketClass(int c, const char* p, const char* ec) {
    bool found = true;
    // With '^', found starts false: each hit returns false and falling off the end returns true.
    if (*(p + 1) == '^') {
        found = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (MatchClass(c, U(*p))) return found;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (U(*(p - 2)) <= c && c <= U(*p)) return found;
        } else if (U(*p) == c) {
            return found;
        }
    }
    return !found;
}

// ep points past the class, so for a set ep-1 is its ']'.
bool SingleMatch(int c, const char* p, const char* ep) {
    switch (*p) {
        case '.':
            return true;
        case kEscape:
            return MatchClass(c, U(*(p + 1)));
        case '[':
            return MatchBracketClass(c, p, ep - 1);
        default:
            return U(*p) == c;
    }
}

const char* Match(SMatch& ms, const char* s, const char* p);

// Keeps the matcher within its nesting bound around one recursive step.
const char* Deeper(SMatch& ms, const char* s, const char* p) {
    // Depth counts the active Deeper frames, and the frame past kPatternMaxDepth raises. The
    // decrement runs only on a normal return; callers zero depth before each start position.
    if (++ms.depth > kPatternMaxDepth) Raise(ms.L, "pattern too complex");
    const char* result = Match(ms, s, p);
    --ms.depth;
    return result;
}

const char* MatchBalance(SMatch& ms, const char* s, const char* p) {
    // Both delimiter bytes must be present: "%b(" raises.
    if (*p == '\0' || *(p + 1) == '\0') Raise(ms.L, "unbalanced pattern");
    // The subject ends in a '\0' that no pattern byte here can be.
    if (*s != *p) return nullptr;
    // open counts unclosed openers, starting at 1 for the byte at s. "%b()" on "(a(b))c" goes 1,
    // 2, 1, 0 and returns at 'c'.
    const char b = *p, e = *(p + 1);
    int open = 1;
    while (++s < ms.srcEnd) {
        Steps(ms, 1);
        if (*s == e) {
            if (--open == 0) return s + 1;
        } else if (*s == b) {
            open++;
        }
    }
    return nullptr;
}

// Greedy: first counts the bytes the item matches (i), then tries the rest of the pattern at s+i,
// s+i-1, down to s. "a*b" on "aaac" counts 3 and then fails four times.
const char* MaxExpand(SMatch& ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (s + i < ms.srcEnd && SingleMatch(U(*(s + i)), p, ep)) {
        Steps(ms, 1);
        i++;
    }
    // Tries the longest repetition first, then one shorter each time.
    while (i >= 0) {
        Steps(ms, 1);
        if (const char* result = Deeper(ms, s + i, ep + 1)) return result;
        i--;
    }
    return nullptr;
}

// Lazy: tries the rest of the pattern first, then takes one more matching byte and tries again. It
// stops when the item no longer matches or the subject ends.
const char* MinExpand(SMatch& ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        Steps(ms, 1);
        if (const char* result = Deeper(ms, s, ep + 1)) return result;
        if (s < ms.srcEnd && SingleMatch(U(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

// On failure the level drops back, so the next alternative reuses this capture slot.
const char* StartCapture(SMatch& ms, const char* s, const char* p, ptrdiff_t what) {
    const int level = ms.level;
    if (level >= LUA_MAXCAPTURES) Raise(ms.L, "too many captures");
    ms.capture[level].init = s;
    ms.capture[level].len = what;
    ms.level = level + 1;
    const char* result = Deeper(ms, s, p);
    if (!result) ms.level--;
    return result;
}

// Closes the innermost open capture at s. On failure it becomes unfinished again, so backtracking
// can close it elsewhere.
const char* EndCapture(SMatch& ms, const char* s, const char* p) {
    const int l = CaptureToClose(ms);
    ms.capture[l].len = s - ms.capture[l].init;
    const char* result = Deeper(ms, s, p);
    if (!result) ms.capture[l].len = kUnfinished;
    return result;
}

const char* MatchCapture(SMatch& ms, const char* s, int l) {
    l = CheckCapture(ms, l);
    const size_t len = static_cast<size_t>(ms.capture[l].len);
    // One step, plus one for each captured byte the memcmp may compare.
    Steps(ms, 1 + static_cast<long long>(len));
    if (static_cast<size_t>(ms.srcEnd - s) >= len && std::memcmp(ms.capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// The pattern ends at its first '\0', as in Lua 5.1.
const char* Match(SMatch& ms, const char* s, const char* p) {
    for (;;) {
        Steps(ms, 1);
        switch (*p) {
            case '(':
                // "()" records a position instead of text.
                if (*(p + 1) == ')') return StartCapture(ms, s, p + 2, kPosition);
                return StartCapture(ms, s, p + 1, kUnfinished);
            case ')':
                return EndCapture(ms, s, p + 1);
            case kEscape:
                // %b uses four pattern bytes: '%', 'b' and the two delimiters.
                if (*(p + 1) == 'b') {
                    s = MatchBalance(ms, s, p + 2);
                    if (!s) return nullptr;
                    p += 4;
                    continue;
                }
                // Frontier: matches the empty place where the previous byte ('\0' at the subject
                // start) is outside the set and the current byte is inside. "%f[%w]" on " w"
                // matches before 'w'.
                if (*(p + 1) == 'f') {
                    p += 2;
                    if (*p != '[') Raise(ms.L, "missing '[' after '%f' in pattern");
                    const char* ep = ClassEnd(ms, p);
                    const char previous = s == ms.srcInit ? '\0' : *(s - 1);
                    if (MatchBracketClass(U(previous), p, ep - 1) || !MatchBracketClass(U(*s), p, ep - 1))
                        return nullptr;
                    p = ep;
                    continue;
                }
                // A back-reference %1..%9. "%0" reaches CheckCapture as index -1 and raises.
                if (std::isdigit(U(*(p + 1)))) {
                    s = MatchCapture(ms, s, U(*(p + 1)));
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            // The whole pattern matched; the end of the match is returned.
            case '\0':
                return s;
            case '$':
                // '$' anchors only as the last pattern byte; elsewhere it is a literal.
                if (*(p + 1) == '\0') return s == ms.srcEnd ? s : nullptr;
                break;
            default:
                break;
        }
        // A single item, perhaps with a repetition after it.
        const char* ep = ClassEnd(ms, p);
        // Whether one subject byte matches the item; always false at the end of the subject.
        const bool m = s < ms.srcEnd && SingleMatch(U(*s), p, ep);
        switch (*ep) {
            // '?': first try the rest with the byte taken, then without taking it.
            case '?':
                if (m) {
                    if (const char* result = Deeper(ms, s + 1, ep + 1)) return result;
                }
                p = ep + 1;
                continue;
            case '*':
                return MaxExpand(ms, s, p, ep);
            case '+':
                // '+': one match is required, then the same as '*' from the next byte.
                return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
            case '-':
                return MinExpand(ms, s, p, ep);
            // A plain item consumes one byte and the loop goes on without recursion.
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
        }
    }
}

// When no capture exists, index 0 stands for the whole match from s to e.
void PushOneCapture(SMatch& ms, int i, const char* s, const char* e) {
    if (i >= ms.level) {
        if (i != 0) Raise(ms.L, "invalid capture index");
        lua_pushlstring(ms.L, s, static_cast<size_t>(e - s));
        return;
    }
    const ptrdiff_t l = ms.capture[i].len;
    if (l == kUnfinished) Raise(ms.L, "unfinished capture");
    // A position capture pushes its 1-based offset in the subject.
    if (l == kPosition)
        lua_pushinteger(ms.L, ms.capture[i].init - ms.srcInit + 1);
    else
        lua_pushlstring(ms.L, ms.capture[i].init, static_cast<size_t>(l));
}

int PushCaptures(SMatch& ms, const char* s, const char* e) {
    // With no captures, match and gmatch get the whole match as one value. find passes null and
    // gets none, so it returns only its two positions.
    const int levels = (ms.level == 0 && s) ? 1 : ms.level;
    luaL_checkstack(ms.L, levels, "too many captures");
    for (int i = 0; i < levels; i++) PushOneCapture(ms, i, s, e);
    return levels;
}

// A negative position counts from the end: -1 with length 5 gives 5, and -10 gives -4, which
// clamps to 0.
ptrdiff_t RelativePosition(ptrdiff_t position, size_t length) {
    if (position < 0) position += static_cast<ptrdiff_t>(length) + 1;
    return position >= 0 ? position : 0;
}

// A plain search; each place tried counts, and so do the bytes compared.
const char* FindPlain(SMatch& ms, const char* s, size_t ls, const char* p, size_t lp) {
    // An empty needle matches at the start.
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    // Each candidate place costs one step plus one per 64 needle bytes: a 130-byte needle costs 3.
    const long long cost = 1 + static_cast<long long>(lp / 64);
    // After this, lp is the tail compared after the first byte, and ls counts the start places
    // where the whole needle fits. Length 10 and needle 3 give 2 and 8.
    lp--;
    ls -= lp;
    const char* init;
    while (ls > 0 && (init = static_cast<const char*>(std::memchr(s, *p, ls))) != nullptr) {
        Steps(ms, cost);
        init++;
        if (std::memcmp(init, p + 1, lp) == 0) return init - 1;
        // ls shrinks by the distance moved, so memchr never scans a place where the needle would
        // run past the end.
        ls -= static_cast<size_t>(init - s);
        s = init;
    }
    return nullptr;
}

int FindAux(lua_State* L, bool find) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    // The 1-based start becomes 0-based, clamped to [0, ls]. A start past the end still lets an
    // empty pattern match at the end.
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init < 0)
        init = 0;
    else if (static_cast<size_t>(init) > ls)
        init = static_cast<ptrdiff_t>(ls);
    const SCheck& check = CheckOf(L, 1);
    // Asking with zero steps stops a call made after a limit was already passed, before it does
    // any work.
    Ask(L, check, 0);
    SMatch ms;
    Begin(ms, L, check, s, ls);
    // A true fourth argument or a pattern without special bytes takes the plain search.
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
        const char* found = FindPlain(ms, s + init, ls - static_cast<size_t>(init), p, lp);
        Settle(ms);
        if (found) {
            lua_pushinteger(L, found - s + 1);
            // The end position is inclusive: "lo" in "hello" gives 4 and 5.
            lua_pushinteger(L, found - s + static_cast<ptrdiff_t>(lp));
            return 2;
        }
    } else {
        // A leading '^' makes the loop try only the first start position.
        const bool anchor = *p == '^';
        if (anchor) p++;
        const char* s1 = s + init;
        do {
            ms.level = 0;
            ms.depth = 0;
            if (const char* result = Match(ms, s1, p)) {
                Settle(ms);
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, result - s);
                    return PushCaptures(ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(ms, s1, result);
            }
        } while (s1++ < ms.srcEnd && !anchor);
        Settle(ms);
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) {
    return FindAux(L, true);
}

int MatchFunction(lua_State* L) {
    return FindAux(L, false);
}

// Upvalues: the subject, the pattern, where the next search starts, the check.
int GmatchNext(lua_State* L) {
    size_t ls;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    const SCheck& check = CheckOf(L, 4);
    Ask(L, check, 0);
    SMatch ms;
    Begin(ms, L, check, s, ls);
    // Upvalue 3 is a 0-based byte offset, set to 0 by Gmatch.
    for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd;
         src++) {
        ms.level = 0;
        ms.depth = 0;
        if (const char* e = Match(ms, src, p)) {
            Settle(ms);
            // For "a*" on "bab", the first match is empty at offset 0, so the next search starts
            // at 1.
            lua_Integer next = e - s;
            // An empty match moves on at least one byte.
            if (e == src) next++;
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(ms, src, e);
        }
    }
    // Returning nothing ends a for loop. Upvalue 3 is left unchanged in this case.
    Settle(ms);
    return 0;
}

// lua_settop keeps only the subject and pattern, so the iterator's upvalues are exactly subject,
// pattern, offset 0 and this function's own check userdata.
int Gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushcclosure(L, GmatchNext, 4);
    return 1;
}

// The replacement (argument 3, a number read as a string) is copied with %0 as the whole match,
// %1..%9 as captures, and '%' before any other byte as that byte. Each text byte and each copied
// byte counts.
void AddString(SMatch& ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    const char* text = lua_tolstring(ms.L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        Steps(ms, 1);
        if (text[i] != kEscape) {
            luaL_addchar(b, text[i]);
            continue;
        }
        // As in Lua 5.1, a '%' at the end adds the string's closing '\0'.
        i++;
        if (!std::isdigit(U(text[i]))) {
            luaL_addchar(b, text[i]);
        } else if (text[i] == '0') {
            Steps(ms, e - s);
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            // "%1" with no captures gives index 0, which PushOneCapture turns into the whole
            // match.
            PushOneCapture(ms, text[i] - '1', s, e);
            Steps(ms, static_cast<long long>(lua_objlen(ms.L, -1)));
            luaL_addvalue(b);
        }
    }
}

// A function is called with the captures, and a table is indexed with the first capture or the
// whole match.
void AddValue(SMatch& ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms.L;
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            AddString(ms, b, s, e);
            return;
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = PushCaptures(ms, s, e);
            // The function's own instructions count against the caller's
            // budget through the count hook; report ours first.
            Settle(ms);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            PushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
    }
    if (!lua_toboolean(L, -1)) {
        // nil or false keeps the original text.
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    // The bytes the replacement adds count as steps.
    Steps(ms, static_cast<long long>(lua_objlen(L, -1)));
    luaL_addvalue(b);
}

int Gsub(lua_State* L) {
    size_t ls;
    const char* src = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checkstring(L, 2);
    const int tr = lua_type(L, 3);
    // The default of ls+1 allows one replacement at every position, including the end.
    const int maxCount = luaL_optint(L, 4, static_cast<int>(ls + 1));
    const bool anchor = *p == '^';
    if (anchor) p++;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    const SCheck& check = CheckOf(L, 1);
    Ask(L, check, 0);
    int n = 0;
    SMatch ms;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    Begin(ms, L, check, src, ls);
    while (n < maxCount) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(ms, src, p);
        if (e) {
            n++;
            AddValue(ms, &b, src, e);
        }
        // After a nonempty match the search goes on at its end. After an empty match or no match,
        // one byte is copied and skipped. At the subject end it stops.
        if (e && e > src)
            src = e;
        else if (src < ms.srcEnd)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor) break;
    }
    Settle(ms);
    // The unmatched tail follows the last replacement.
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

// Each closure takes the check userdata as upvalue 1; after the final pop, the closures are what
// keep it alive.
void OpenBoundedPatterns(lua_State* L, TPatternCheck check, void* context) {
    // The check lives as long as the state, as a userdata the functions share.
    auto* shared = static_cast<SCheck*>(lua_newuserdata(L, sizeof(SCheck)));
    shared->check = check;
    shared->context = context;
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    const luaL_Reg functions[] = {
        {"find", Find}, {"match", MatchFunction}, {"gmatch", Gmatch}, {"gsub", Gsub}};
    for (const luaL_Reg& f : functions) {
        // The stack holds the userdata below the string table, so -2 is the userdata.
        lua_pushvalue(L, -2);
        lua_pushcclosure(L, f.func, 1);
        lua_setfield(L, -2, f.name);
    }
    // Lua 5.1 keeps gmatch's old name too.
    lua_getfield(L, -1, "gfind");
    const bool oldName = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (oldName) {
        lua_getfield(L, -1, "gmatch");
        lua_setfield(L, -2, "gfind");
    }
    lua_pop(L, 2);
}

}  // namespace velmora
