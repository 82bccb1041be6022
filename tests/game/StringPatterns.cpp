// The runtime's pattern functions against the string library's own: every
// case runs in a plain state with the stock library and in one with the
// runtime's find, match, gmatch and gsub, and both must give the same values
// and the same error messages. Then that the game's states use them.
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ScriptManager.h"
#include "StringPatterns.h"

#include <lua.hpp>

namespace {

// Shows every result of a call as text, errors included; a table of gmatch
// results as its rows.
const char* const prelude = R"LUA(
local function one(v)
  if type(v) == "string" then return string.format("%q", v) end
  return type(v) .. ":" .. tostring(v)
end
function show(...)
  local values = table.pack(...)
  local out = {}
  for i = 1, values.n do out[#out + 1] = one(values[i]) end
  return table.concat(out, ", ")
end
-- Every step of a gmatch iteration with all its values.
function collect(iterator)
  local rows = {}
  while true do
    local values = table.pack(iterator())
    if values[1] == nil then break end
    rows[#rows + 1] = show(table.unpack(values, 1, values.n))
    if #rows > 1000 then break end
  end
  return table.concat(rows, " / ")
end
all = {}
for i = 0, 255 do all[#all + 1] = string.char(i) end
all = table.concat(all)
)LUA";

// Each instance owns one Lua state with the standard libraries and the prelude's globals show,
// collect and all; copying is deleted because the destructor closes the state, so a copy would
// close it twice.
class PatternState
{
public:
    explicit PatternState(bool ours) : state(luaL_newstate())
    {
        luaL_openlibs(state);
        // Only a state built with true gets the runtime's pattern functions; the first test
        // asserts that find, match, gmatch and gsub then differ from the stock ones, so the stock
        // and runtime states never compare a library with itself.
        if (ours) StringPatterns::install(state);
        // A failing prelude is a nonfatal failure carrying Lua's message; the state stays in use,
        // and later cases then fail where show or collect is missing.
        if (luaL_dostring(state, prelude) != LUA_OK) ADD_FAILURE() << lua_tostring(state, -1);
        // Leaves the stack empty, dropping a failed prelude's message, so every evaluate starts
        // from the same empty stack.
        lua_settop(state, 0);
    }
    ~PatternState() { lua_close(state); }
    PatternState(const PatternState&) = delete;
    PatternState& operator=(const PatternState&) = delete;

    // The shown results of the expression, or of the error it raised.
    std::string evaluate(const std::string& expression)
    {
        // The pcall turns a raised error into the values false and its message, so show renders
        // errors as text and both states are compared on their messages too; string.find('abc',
        // 'b') shows as "boolean:true, number:2, number:2".
        const std::string code = "return show(pcall(function() return " + expression + " end))";
        std::string result;
        // A load failure, such as a syntax error in the expression, or an error outside the pcall
        // leaves its message on top instead of show's text; the prefix keeps such a result apart
        // from any shown value.
        if (luaL_loadbuffer(state, code.data(), code.size(), "case") != LUA_OK ||
            lua_pcall(state, 0, 1, 0) != LUA_OK)
            result = "not run: ";
        size_t length = 0;
        // Taking the length keeps any zero bytes in the text; a null pointer comes back when the
        // top value is neither a string nor a number.
        const char* const text = lua_tolstring(state, -1, &length);
        result += text ? std::string(text, length) : "(no text)";
        // Clears the result so the next expression again starts from an empty stack.
        lua_settop(state, 0);
        return result;
    }

    // Returns the C function behind string.<name>, or null when that field is no C function; as a
    // plain function address it can be compared between two separate states.
    lua_CFunction function(const char* name)
    {
        lua_getglobal(state, "string");
        lua_getfield(state, -1, name);
        const lua_CFunction function = lua_tocfunction(state, -1);
        // The pointer stays usable after the stack is cleared, because it is the address of C code
        // and not a Lua object that could be collected.
        lua_settop(state, 0);
        return function;
    }

    lua_State* const state;
};

// The four functions the runtime replaces; the tests check each of them by name.
const char* const functionNames[] = {"find", "match", "gmatch", "gsub"};

} // namespace

TEST(StringPatterns, GiveWhatTheStringLibraryGives)
{
    PatternState stock(false);
    PatternState ours(true);
    // ASSERT rather than EXPECT: if a function were not replaced, every case below would compare
    // the stock function with itself and pass without testing anything.
    for (const char* name : functionNames)
        ASSERT_NE(ours.function(name), stock.function(name)) << name << " was not replaced";

    // Each entry is a Lua expression whose shown results, error message included, must be the same
    // in both states; the class cases run over the prelude's string of all 256 byte values.
    const char* const cases[] = {
        // Every class and its complement, over all 256 byte values.
        "string.gsub(all, '%a', '')",
        "string.gsub(all, '%A', '')",
        "string.gsub(all, '%c', '')",
        "string.gsub(all, '%C', '')",
        "string.gsub(all, '%d', '')",
        "string.gsub(all, '%D', '')",
        "string.gsub(all, '%g', '')",
        "string.gsub(all, '%G', '')",
        "string.gsub(all, '%l', '')",
        "string.gsub(all, '%L', '')",
        "string.gsub(all, '%p', '')",
        "string.gsub(all, '%P', '')",
        "string.gsub(all, '%s', '')",
        "string.gsub(all, '%S', '')",
        "string.gsub(all, '%u', '')",
        "string.gsub(all, '%U', '')",
        "string.gsub(all, '%w', '')",
        "string.gsub(all, '%W', '')",
        "string.gsub(all, '%x', '')",
        "string.gsub(all, '%X', '')",
        "string.gsub(all, '%z', '')",
        "string.gsub(all, '%Z', '')",
        "string.gsub(all, '.', 'x')",
        "string.gsub(all, '%.', '')",
        "string.gsub(all, '%%', '')",
        "string.gsub(all, '%q', '')",
        "string.gsub(all, '%Q', '')",
        // Sets.
        "string.gsub(all, '[a-f]', '')",
        "string.gsub(all, '[^a-f]', '')",
        "string.gsub(all, '[%a_]', '')",
        "string.gsub(all, '[^%d%s]', '')",
        "string.gsub(all, '[]]', '')",
        "string.gsub(all, '[^]]', '')",
        "string.gsub(all, '[a-]', '')",
        "string.gsub(all, '[-a]', '')",
        "string.gsub(all, '[%]]', '')",
        "string.gsub(all, '[a%-z]', '')",
        "string.gsub(all, '[\\128-\\255]', '')",
        "string.gsub(all, '[z-a]', '')",
        "string.gsub(all, '[%w-]', '')",
        "string.gsub(all, '[^]', '')",
        "string.gsub(all, '[^^]', '')",
        "string.gsub(all, '[]', '')",
        "string.gsub(all, '[a', '')",
        "string.gsub(all, '[%', '')",
        "string.gsub(all, '[\\0-\\31]', '')",
        // Quantifiers.
        "string.find('aaab', 'a*')",
        "string.find('aaab', 'a+')",
        "string.find('aaab', 'a-')",
        "string.find('aaab', 'a-b')",
        "string.find('aaab', 'a?')",
        "string.find('baaa', 'a*')",
        "string.find('baaa', 'a+')",
        "string.find('xyz', 'a?y')",
        "string.find('<a><b>', '<.->')",
        "string.find('<a><b>', '<.*>')",
        "string.find('  x  ', '^%s*(.-)%s*$')",
        "string.match('  trim me  ', '^%s*(.-)%s*$')",
        "string.find('aaa', 'a-$')",
        "string.find('ab', '[ab]*b')",
        "string.match('1.5e10', '^[+-]?%d+%.?%d*[eE]?%d*$')",
        "string.find('a+b', 'a+b')",
        "string.find('a+b', 'a%+b')",
        "string.find('**', '**')",
        // Anchors.
        "string.find('abc', '^b')",
        "string.find('abc', '^a')",
        "string.find('abc', 'c$')",
        "string.find('abc', 'b$')",
        "string.find('', '^$')",
        "string.find('a$b', 'a$b')",
        "string.find('a^b', 'a^b')",
        "string.find('abc', '^')",
        "string.find('abc', '$')",
        "string.match('hello world', '^(%w+)')",
        "string.find('aab', '^a*', 2)",
        // Captures.
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.match('abc', '((a)(b))')",
        "string.match('abc', '()b()')",
        "string.find('abc', '()')",
        "string.match('abc', '()', 4)",
        "string.match('abc', '(a(b)')",
        "string.find('abc', '(a')",
        "string.match('abc', 'a)')",
        "string.match('abc', ')')",
        "string.find('abc', 'a)')",
        "string.match('abc', '(a)b)')",
        "string.match('abc', '(()a)')",
        "string.match(string.rep('a', 40), string.rep('(a)', 32))",
        "string.match(string.rep('a', 40), string.rep('(a)', 33))",
        "string.match('ab', '(a*(.)%w(%s*))')",
        // Balances and frontiers.
        "string.find('x(a(b)c)y', '%b()')",
        "string.find('x(a(b c)y', '%b()')",
        "string.gsub('a\"b\"c\"d\"', '%b\"\"', '')",
        "string.find('abc', '%b')",
        "string.find('abc', '%ba')",
        "string.find('', '%bab')",
        "string.gsub('THE (quick) fox', '%f[%a]%a+', 'W')",
        "string.gsub('THE (quick) fox', '%f[%A]', '|')",
        "string.find('abc', '%f[%l]')",
        "string.find('abc', '%f[%z]')",
        "string.find('abc', '%f')",
        "string.find('abc', '%fa')",
        "string.find('abc', '%f[a')",
        "string.gsub('hello world', '%f[%w]%w+%f[%W]', '<%0>')",
        // Back-references.
        "string.find('abab', '(ab)%1')",
        "string.find('xyzyx', '(.)(.).%2%1')",
        "string.find('aa', '()%1')",
        "string.find('abc', '%1')",
        "string.find('abc', '%0')",
        "string.find('abc', '(a%1)')",
        "string.find('abc', '(a)%2')",
        "string.find('abc', 'x%1')",
        "string.match('say \"hi\" ok', '([\"\\'])(.-)%1')",
        "string.find('aaa', '(a*)%1')",
        // Malformed patterns, and those whose fault is never reached.
        "string.find('abc', 'x%')",
        "string.find('xbc', 'x%')",
        "string.find('abc', '%')",
        "string.find('', '%')",
        "string.match('abc', 'b[')",
        "string.match('abc', 'x[')",
        "string.find(string.rep('a', 300), string.rep('a?', 199))",
        "string.find(string.rep('a', 300), string.rep('a?', 200))",
        "string.find(string.rep('a', 300), string.rep('(', 31) .. 'a' .. string.rep(')', 31))",
        // find: init, plain search, text without specials.
        "string.find('abc', 'b', 10)",
        "string.find('abc', 'b', 4)",
        "string.find('abc', '', 4)",
        "string.find('abc', '', 5)",
        "string.find('abc', 'b', -1)",
        "string.find('abc', 'b', -2)",
        "string.find('abc', 'b', -10)",
        "string.find('abc', 'b', 0)",
        "string.find('abc', 'b', 2.7)",
        "string.find('abc', 'b', nil)",
        "string.find('a.b', '.', 1, true)",
        "string.find('a.b', '.', 1, false)",
        "string.find('a.b', '.', 2, 1)",
        "string.find('a%b', '%', 1, true)",
        "string.find('abc', '', 1, true)",
        "string.find('abc', 'abcd', 1, true)",
        "string.find('aaab', 'aab', 1, true)",
        "string.find('abc', ')')",
        "string.find('abc', 'c]')",
        "string.find('a\\0b', '\\0b')",
        "string.find('a\\0b', '%z')",
        "string.find('a\\0b\\0', '[\\0]', 3)",
        "string.find('a\\0b', '\\0', 1, true)",
        "string.find(12345, 34)",
        "string.find('abc', '[a-c]+', 'x')",
        "string.find()",
        "string.find('a')",
        "string.find('abc', {})",
        // match: init.
        "string.match('abc', 'b', -1)",
        "string.match('abc', '.', -2)",
        "string.match('abc', '.*', 4)",
        "string.match('abc', '.*', 5)",
        "string.match('abc', '^b', 2)",
        "string.match('2024-01-02', '(%d+)-(%d+)-(%d+)')",
        // gmatch, its '^' included.
        "collect(string.gmatch('one two  three', '%a+'))",
        "collect(string.gmatch('abc', '%a*'))",
        "collect(string.gmatch('abc', ''))",
        "collect(string.gmatch('^a^a', '^a'))",
        "collect(string.gmatch('k1=v1, k2=v2', '(%w+)=(%w+)'))",
        "collect(string.gmatch('abc', '()'))",
        "collect(string.gmatch('a,b,,c', '([^,]*)'))",
        "collect(string.gmatch('abc', '(a'))",
        "collect(string.gmatch('abc', '%'))",
        "collect(string.gmatch('', 'x*'))",
        "string.gmatch('abc')",
        "collect(string.gmatch(1234, 2))",
        "collect(('a1b2'):gmatch('%d'))",
        // gsub: text, captures, %0 to %9 and %% in the replacement.
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(o)', '[%1]')",
        "string.gsub('hello world', '%w+', '%0 %0', 1)",
        "string.gsub('abc', '(a)(b)(c)', '%3%2%1%0%%')",
        "string.gsub('abc', '%w', '%1')",
        "string.gsub('abc', '()', '%1')",
        "string.gsub('abc', 'a', '%2')",
        "string.gsub('abc', '(a)', '%2')",
        "string.gsub('abc', 'a', '%x')",
        "string.gsub('abc', 'a', 'x%')",
        "string.gsub('abc', '(a(b)', 'x')",
        "string.gsub('abc', '', '-')",
        "string.gsub('abc', '^', '-')",
        "string.gsub('abc', '$', '-')",
        "string.gsub('abc', '^a', '-')",
        "string.gsub('aaa', '^a', '-')",
        "string.gsub('abc', 'x*', '-')",
        "string.gsub('hello', '', 'x', 2)",
        "string.gsub('abc', 'b', 'x', 0)",
        "string.gsub('abc', 'b', 'x', -1)",
        "string.gsub('abc', '.', 'x', 1.7)",
        "string.gsub('', '', 'x')",
        "string.gsub('abc', '.', 12)",
        "string.gsub(12345, 3, 9)",
        "string.gsub('a\\0b', '%z', '\\0\\0')",
        // gsub: tables and functions, false and nil keeping the match.
        "string.gsub('abc', '.', {a = 'A', b = false, c = 3})",
        "string.gsub('abc', '(b)', {b = 1.5})",
        "string.gsub('abc', '%w', {a = {}})",
        "string.gsub('abc', '()', {[1] = 'one', [4] = 'four'})",
        "string.gsub('abc', '%w', function(c) if c == 'b' then return nil end return c:upper() end)",
        "string.gsub('abc', '%w', function(c) return false end)",
        "string.gsub('abc', '%w', function(c) return {} end)",
        "string.gsub('a=1, b=2', '(%w+)=(%w+)', function(k, v) return v .. k end)",
        "string.gsub('abc', '', function(...) return select('#', ...) end)",
        "string.gsub('abc', '(a)()', function(a, p) return a .. p end)",
        "string.gsub('abc', '(a', function(...) return 'x' end)",
        "string.gsub('abc', 'b', function() error('inner') end)",
        "string.gsub('abc', 'a', true)",
        "string.gsub('abc', 'a')",
        "string.gsub('abc')",
        "string.gsub('abc', 'b', 'x', 'y')",
        "string.gsub('abc', 'a', true, 'y')",
        "string.gsub('abc', {}, true)",
        "string.find('abc', 'b', 'x', true)",
        "string.gsub('abc', 'b', '%%%1%0%%')",
        "string.gsub('abc', 'b', '%%')",
        "string.gsub('abc', 'b', '%')",
        // Depth: optional items and captures count alike.
        "string.find(string.rep('a', 300), string.rep('a?', 180) .. string.rep('()', 19))",
        "string.find(string.rep('a', 300), string.rep('a?', 180) .. string.rep('()', 20))",
        "string.find(string.rep('a', 300), string.rep('a?', 198) .. 'a*')",
        "string.find(string.rep('a', 300), string.rep('a?', 199) .. 'a*')",
        "string.find(string.rep('a', 300), string.rep('a?', 199) .. 'b*')",
        "string.find(string.rep('a', 300), string.rep('a?', 199) .. 'a-')",
        "string.find(string.rep('ab', 300), string.rep('(a)', 31) .. string.rep('%1', 200))",
        // The first and the next byte that a search may skip to.
        "string.find('xxabxxab', '(ab)')",
        "string.find('xxaxxab', 'a+b')",
        "string.find('aaa', 'a.-a')",
        "string.find('<a><b><', '<.->$')",
        "string.find('a,b,,c', '[^,]-,,')",
        "string.find('abcabd', '.*ab')",
        "string.find('abcabd', '[abc]*abd')",
        "string.find('x(a)(b)', '%b()$')",
        // As methods of strings.
        "('hello'):find('l+')",
        "('hello'):match('(h)(e)')",
        "('hello'):gsub('l', 'L')",
    };
    // Both states keep their globals between cases, and no case changes them, so the cases do not
    // depend on their order.
    for (const char* expression : cases)
        EXPECT_EQ(ours.evaluate(expression), stock.evaluate(expression)) << expression;
}

namespace {

// A Lua string literal of any bytes.
std::string quoted(const std::string& text)
{
    // Writes every byte as a decimal escape, so "a" followed by a zero byte becomes "\97\0"; each
    // escape is followed by a backslash or the closing quote, so no later digit can run into it.
    std::string literal = "\"";
    for (const char c : text)
        literal += "\\" + std::to_string(static_cast<unsigned char>(c));
    return literal + "\"";
}

// Patterns made of the language's pieces, a few of them broken, and short
// subjects of the bytes they talk about.
class RandomPatterns
{
public:
    // The same seed gives the same sequence of calls on one standard library;
    // uniform_int_distribution's algorithm differs between libraries, so one seed need not give
    // the same cases everywhere.
    explicit RandomPatterns(unsigned seed) : random(seed) {}

    // Builds an optional '^' (one time in five), then one to six items, then an optional '$' (one
    // time in five); an item is drawn from others one time in four, and otherwise is a single
    // followed by a quantifier.
    std::string pattern()
    {
        static const char* const singles[] = {
            "a",    "b",     "c",    " ",     ".",     "%a", "%d",    "%s",   "%w",    "%p",
            "%A",   "%S",    "%l",   "%u",    "%x",    "%z", "[abc]", "[^a]", "[a-c]", "[%d_]",
            "[]a]", "[^]b]", "[a-]", "[%a-]", "[b-a]", "%.", "%%",    "%(",   "x",     "1",
        };
        // The empty string appears three times, so three picks in seven leave the single
        // unquantified.
        static const char* const quantifiers[] = {"", "", "", "*", "+", "-", "?"};
        // Besides whole constructs this holds stray specials and unfinished pieces such as "%",
        // "[a" and "%f[", so malformed patterns and their error messages are compared as well.
        static const char* const others[] = {
            "(",
            ")",
            "()",
            "%b()",
            "%bab",
            "%f[%w]",
            "%f[%s]",
            "%f[^a]",
            "%1",
            "%2",
            "%0",
            "$",
            "^",
            "%",
            "[",
            "[a",
            "%b",
            "%f",
            "%fa",
            "%f[",
            "(%w+)",
            "(.-)",
            "(a*(.)%w(%s*))",
            "*",
            "+",
            "-",
            "?",
            "[%]]",
            "[a%-c]",
            "[!-%%]",
            "[]-a]",
        };
        std::string text = below(5) == 0 ? "^" : "";
        // One to six items: below(6) gives 0 to 5.
        const int items = 1 + below(6);
        for (int i = 0; i < items; ++i) {
            if (below(4) == 0) {
                text += pick(others);
            } else {
                text += pick(singles);
                text += pick(quantifiers);
            }
        }
        if (below(5) == 0) text += "$";
        return text;
    }

    // A subject is 0 to 24 bytes long; each byte is a zero byte one time in forty and otherwise
    // comes from bytes, where repeated letters make a and b the likeliest.
    std::string subject()
    {
        // The 17 characters the patterns above talk about; sizeof counts the terminating zero as
        // well, which the minus one below leaves out.
        static const char bytes[] = "aaabbc  ()1_.%-xA";
        std::string text;
        const int length = below(25);
        for (int i = 0; i < length; ++i)
            text += below(40) == 0 ? '\0' : bytes[below(sizeof bytes - 1)];
        return text;
    }

    // Subject and pattern are drawn before the form, so every call takes its random numbers in the
    // same order; one of eight forms is chosen, the default case covering the eighth.
    std::string call()
    {
        const std::string s = quoted(subject());
        const std::string p = quoted(pattern());
        switch (below(8)) {
        case 0:
            return "string.find(" + s + ", " + p + ")";
        case 1:
            // Starting positions run from -12 to 17, covering negative ones, zero and positions
            // past the end of short subjects.
            return "string.find(" + s + ", " + p + ", " + std::to_string(below(30) - 12) + ")";
        case 2:
            return "string.match(" + s + ", " + p + ")";
        case 3:
            return "collect(string.gmatch(" + s + ", " + p + "))";
        case 4:
            return "string.gsub(" + s + ", " + p + ", '<%0>')";
        case 5:
            // In the replacement, '%1' is the first capture, or the whole match when the pattern
            // has none; the limit of 0 to 3 also tests a limit of zero.
            return "string.gsub(" + s + ", " + p + ", '%1', " + std::to_string(below(4)) + ")";
        case 6:
            // The function returns how many values it was given, so the captures gsub passes are
            // compared by number.
            return "string.gsub(" + s + ", " + p + ", function(...) return select('#', ...) end)";
        default:
            return "string.match(" + s + ", " + p + ", " + std::to_string(below(30) - 12) + ")";
        }
    }

private:
    // Uniform over 0 to bound - 1; bound must be at least 1.
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }
    // The array's length is deduced from its type, so adding choices to a table needs no count
    // kept by hand.
    template <std::size_t n> const char* pick(const char* const (&choices)[n])
    {
        return choices[below(static_cast<int>(n))];
    }

    std::mt19937 random;
};

} // namespace

// Each random expression runs in both states, stock first; the loop stops after 20 mismatches so a
// fault that many patterns hit does not bury the report.
TEST(StringPatterns, GiveWhatTheStringLibraryGivesForRandomPatterns)
{
    // Another seed explores further: BRIMWICK_PATTERN_SEED=n.
    const char* const seedText = std::getenv("BRIMWICK_PATTERN_SEED");
    // Without the variable a fixed seed is used, so runs repeat; a value that is no number gives
    // strtoul's 0, which then becomes the seed.
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261216u;
    PatternState stock(false);
    PatternState ours(true);
    RandomPatterns patterns(seed);
    int failures = 0;
    for (int i = 0; i < 5000 && failures < 20; ++i) {
        const std::string expression = patterns.call();
        const std::string expected = stock.evaluate(expression);
        const std::string actual = ours.evaluate(expression);
        EXPECT_EQ(actual, expected) << expression;
        // Only mismatches are counted; EXPECT_EQ has already reported each of them with its
        // expression.
        if (actual != expected) ++failures;
    }
}

// The gmatch iterator is made first and called again after every fiftieth collection, while 300
// distinct find patterns and seven distinct gsub replacements pass; its words must still match the
// stock state's.
TEST(StringPatterns, KeepTheProgramsTheyStillUse)
{
    // More patterns than the state keeps programs of, while an iterator
    // holds on to one of the first, with a collection in between.
    PatternState stock(false);
    PatternState ours(true);
    const char* const script = R"LUA((function()
  local words = string.gmatch("one two three four", "%a+")
  local out = {words()}
  for i = 1, 300 do
    out[#out + 1] = tostring(string.find("x" .. i .. "y", "x" .. i .. "(%d*)y"))
    out[#out + 1] = string.gsub("a1b2", "%d", "<" .. i % 7 .. ">")
    if i % 50 == 0 then collectgarbage() out[#out + 1] = words() end
  end
  return table.concat(out, ",")
end)())LUA";
    // The script is one immediately called function expression, so evaluate can wrap it in return
    // like any other case.
    EXPECT_EQ(ours.evaluate(script), stock.evaluate(script));
}

// A state made by the game's ScriptManager must hold the very C functions that
// StringPatterns::install puts into a test state; as addresses they can be compared between the
// two states.
TEST(StringPatterns, TheGameStatesUseThem)
{
    PatternState ours(true);
    ScriptManager& scripts = ScriptManager::inst();
    lua_State* const state = scripts.createState();
    for (const char* name : functionNames) {
        lua_getglobal(state, "string");
        lua_getfield(state, -1, name);
        // A mismatch is reported under the function's name.
        EXPECT_EQ(lua_tocfunction(state, -1), ours.function(name)) << name;
        lua_settop(state, 0);
    }
    // Strings reach the same functions as their methods.
    ASSERT_EQ(luaL_loadstring(state, "return ('x').find == string.find and ('x').gsub == string.gsub"),
              LUA_OK);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), LUA_OK);
    EXPECT_TRUE(lua_toboolean(state, -1));
    // The state comes from the ScriptManager singleton and is handed back to it.
    scripts.closeState(state);
}

// Three cases: a replacement function and a table's __index metamethod each compile "q56", collect
// and allocate 400 strings of up to 400 bytes while gsub is still working through 20 words; the
// plain gmatch case checks the same subject and pattern without a replacement in between.
TEST(StringPatterns, HoldTheProgramWhileReplacementsRun)
{
    // "q56" takes the cache slot of "(%w+)": a replacement that compiles it
    // and collects would free the program that gsub is running, and the
    // strings made after the collection land where it was.
    PatternState stock(false);
    PatternState ours(true);
    const char* const cases[] = {
        "string.gsub(string.rep('word ', 20), '(%w+)', function(w)"
        " string.find('x', 'q56') collectgarbage()"
        " local junk = {} for n = 1, 400 do junk[n] = string.rep('\\255', n) end"
        " return w:upper() end)",
        "string.gsub(string.rep('word ', 20), '(%w+)', setmetatable({}, {__index = function(_, w)"
        " string.match('x', 'q56') collectgarbage()"
        " local junk = {} for n = 1, 400 do junk[n] = string.rep('\\255', n) end"
        " return w .. '!' end}))",
        "collect(string.gmatch(string.rep('word ', 20), '(%w+)'))",
    };
    // As in the first test, each case must give the same shown values in both states.
    for (const char* expression : cases)
        EXPECT_EQ(ours.evaluate(expression), stock.evaluate(expression)) << expression;
}
