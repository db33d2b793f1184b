/*
 * Checks the binding layer between C++ and Lua from both sides. C++ types and functions are
 * registered on a LuaEnv, Lua chunks use them, and asserts in Lua together with expectations in
 * C++ check the outcome. Bind() registers a common set of types on a test's own environment, so no
 * Lua state passes from test to test. A failed assert in a chunk leaves DoString() as a
 * LuaException and so fails the test, while ErrorOf() turns an expected error into text. The
 * documentation test reads back the same registrations.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/Lua.h"

using namespace engine::lua;

namespace {

// A plain value without an Object base. Assigning one to a field copies it, which the first test
// shows by changing the source afterwards.
struct Vec2 {
    float x = 0;
    float y = 0;
    float Dot(const Vec2& o) const { return x * o.x + y * o.y; }
};

enum class Color { Red = 1, Green = 2 };

// Deriving from engine::Object gives it an instance id and a destroyed state, which the lifetime
// tests depend on. Its members cover the kinds of binding: writable and constant fields, a nested
// value, methods, a getter and setter pair, and a static function.
class Widget : public engine::Object {
public:
    explicit Widget(std::string n = "w") : Object(std::move(n)) {}
    int count = 0;
    // Being const makes the bound field read-only, so an assignment from Lua raises an error.
    const int kind = 7;
    Vec2 offset;
    // Returns the running total, not the amount added: Add(3) and then Add(4) give 3 and 7.
    int Add(int n) { return count += n; }
    const std::string& GetLabel() const { return label_; }
    void SetLabel(std::string label) { label_ = std::move(label); }
    std::string Describe() const { return "widget " + name(); }

    static int Twice(int n) { return n * 2; }

private:
    std::string label_;
};

// Registered with Widget as its base, so Lua can use the inherited members on it as well as its
// own.
class Button : public Widget {
public:
    Button() : Widget("button") {}
    int clicks = 0;
    void Click() { ++clicks; }
};

// Lies outside the Object hierarchy. Tests pass it to Lua both by shared_ptr and by raw pointer.
struct Counter {
    int value = 0;
    void Inc() { ++value; }
};

// Counts how many guards were destroyed. It is shared by the whole program, so a test sets it to
// zero before counting.
int destructorRuns = 0;
struct RunsDestructor {
    ~RunsDestructor() { ++destructorRuns; }
};

// Catches only LuaException, so another exception type fails the test. The text returned on
// success matches no expected message, so a chunk that wrongly succeeds is noticed too.
std::string ErrorOf(LuaEnv& env, std::string_view chunk) {
    try {
        env.DoString(chunk);
    } catch (const LuaException& e) {
        return e.what();
    }
    return "(no error)";
}

// Widget is registered before Button, which names it as its base. The documentation test compares
// the names and texts given here word for word, so changing one means changing both.
void Bind(LuaEnv& env) {
    env.Class<Vec2>("Vec2", "A 2D vector.")
        .Static(
            "New",
            [](float x, float y) {
                return Vec2{x, y};
            },
            Doc("Makes a vector.", {"x", "y"}))
        .Field("x", &Vec2::x)
        .Field("y", &Vec2::y)
        .Method("Dot", &Vec2::Dot, Doc("Dot product.", {"other"}));
    // The dot in the name puts the class into a table called Game. Make returns a shared_ptr, so
    // Lua becomes an owner of the new widget. Shout is a lambda whose first parameter is the
    // object, which lets Lua call it as w:Shout(). The id property has a getter and no setter, so
    // writing to it raises an error.
    env.Class<Widget>("Game.Widget", "A widget.")
        .Static("Twice", &Widget::Twice, Doc("Doubles.", {"n"}))
        .Static("Make", [](std::string name) { return std::make_shared<Widget>(std::move(name)); })
        .Method("Add", &Widget::Add, Doc("Adds.", {"n"}))
        .Method("Describe", &Widget::Describe)
        .Method("Shout", [](const Widget& w,
                            std::string_view suffix) { return w.GetLabel() + std::string(suffix); })
        .Field("count", &Widget::count, "The count.")
        .Field("kind", &Widget::kind)
        .Field("offset", &Widget::offset)
        .Property("label", &Widget::GetLabel, &Widget::SetLabel, "Shown text.")
        .Property("id", [](const Widget& w) { return w.GetInstanceID(); })
        .Constant("MAX", 99)
        .Constant("TAG", "w");
    // The second template argument names the base class. This is what makes b:Add() and b.label
    // work on a Button.
    env.Class<Button, Widget>("Game.Button")
        .Method("Click", &Button::Click)
        .Field("clicks", &Button::clicks);
    env.Class<Counter>("Counter").Method("Inc", &Counter::Inc).Field("value", &Counter::value);
    env.Enum<Color>("Color", {{"Red", Color::Red}, {"Green", Color::Green}}, "Colours.");
    // Registered by address without a Doc, and the generated documentation lists it as
    // IsAlive(...) with no parameter names.
    env.Function("IsAlive", &IsAliveFunction);
}

} // namespace

TEST(LuaBind, StaticsMethodsFieldsPropertiesEnumsConstants) {
    LuaEnv env;
    Bind(env);
    auto w = std::make_shared<Widget>("hero");
    // Passes a raw pointer, so the widget is kept alive by w in this test and the C++ checks below
    // see what Lua did to it.
    env.Global().Set("w", w.get());
    env.DoString(R"(
        assert(Game.Widget.Twice(21) == 42)
        assert(Game.Widget.MAX == 99 and Game.Widget.TAG == 'w')
        assert(Color.Red == 1 and Color.Green == 2)
        assert(w:Add(3) == 3 and w:Add(4) == 7)
        w.count = w.count + 1
        w.label = 'Play'
        assert(w.label == 'Play' and w:Shout('!') == 'Play!')
        assert(w:Describe() == 'widget hero')
        assert(w.kind == 7 and w.missing == nil)
        local ok, err = pcall(function() w.kind = 1 end)
        assert(not ok and err:find("cannot set 'kind' on Game.Widget"), err)
        ok, err = pcall(function() w.id = 1 end)
        assert(not ok)
        local v = Vec2.New(3, 4)
        assert(v.x == 3 and v:Dot(Vec2.New(1, 1)) == 7)
        v.y = 10
        assert(v.y == 10)
        w.offset = v
        v.x = 0 -- w.offset holds a copy
    )");
    // The two Add calls bring the count to 7, and the increment through the field makes it 8.
    EXPECT_EQ(w->count, 8);
    EXPECT_EQ(w->GetLabel(), "Play");
    // The offset was copied while v was (3, 10), so the later v.x = 0 must not show here.
    EXPECT_EQ(w->offset.x, 3);
    EXPECT_EQ(w->offset.y, 10);
    EXPECT_EQ(env.DoString<int>("return w.id"), w->GetInstanceID());
}

TEST(LuaBind, DestroyedObjectsReadAsNil) {
    LuaEnv env;
    Bind(env);
    // A marker that is not null and is only compared, never dereferenced. If Take were not called,
    // the marker would stay and the checks would fail.
    Widget* received = reinterpret_cast<Widget*>(1);
    env.Function("Take", [&](Widget* p) { received = p; });
    auto w = std::make_shared<Widget>();
    auto freed = std::make_shared<Widget>();
    // Three ways for Lua to know an object: w shares ownership, freed is a raw pointer that owns
    // nothing, and id is a plain integer.
    env.Global().Set("w", w);
    env.Global().Set("freed", freed.get());
    env.Global().Set("id", w->GetInstanceID());

    env.DoString("Take(w)");
    EXPECT_EQ(received, w.get());
    env.DoString("Take(id)"); // by instance id
    EXPECT_EQ(received, w.get());
    // Id 0 refers to no object and arrives as null, not as an error.
    env.DoString("Take(0)");
    EXPECT_EQ(received, nullptr);

    // Marks the widget as destroyed while its memory is still held by w. The reset below instead
    // drops the test's own reference to freed, so the two objects cover a destroyed and a released
    // object.
    engine::Object::Destroy(w.get());
    ASSERT_TRUE(w->IsDestroyed());
    freed.reset();
    // Calling a method on a destroyed object raises an error, while passing it as an argument, as
    // done further down, gives null.
    env.DoString(R"(
        assert(IsAlive(w) == false and IsAlive(freed) == false and IsAlive(id) == false)
        assert(tostring(w):find('null'))
        local ok, err = pcall(function() return w:Add(1) end)
        assert(not ok and err:find('destroyed'), err)
    )");
    // Puts the marker back, since received is already null from Take(0) and the next check would
    // otherwise pass without a call.
    received = reinterpret_cast<Widget*>(1);
    env.DoString("Take(w)");
    EXPECT_EQ(received, nullptr);
    env.DoString("Take(freed)");
    EXPECT_EQ(received, nullptr);

    // Pushing a destroyed object gives nil.
    env.Global().Set("again", w.get());
    EXPECT_TRUE(env.DoString<bool>("return again == nil"));
}

TEST(LuaBind, InheritanceAndDynamicTypes) {
    LuaEnv env;
    Bind(env);
    auto b = std::make_shared<Button>();
    // The static type is only Widget, so b:Click() works in Lua only if the push looks up the real
    // class.
    Widget* asBase = b.get();
    env.Global().Set("b", asBase); // pushed as its registered most derived class
    Widget* got = nullptr;
    env.Function("TakeWidget", [&](Widget* w) { got = w; });
    // The chunk contains a closing parenthesis followed by a quote, which would end a raw string
    // without the lua delimiter. The percent signs make Lua's find() take the parentheses
    // literally.
    env.DoString(R"lua(
        assert(tostring(b):find('^Game.Button'))
        b:Click(); b:Click()
        assert(b:Add(5) == 5 and b.clicks == 2)
        b.label = 'ok'
        TakeWidget(b)
        local ok, err = pcall(TakeWidget, Vec2.New(1, 2))
        assert(not ok and err:find("bad argument #1 to 'TakeWidget' %(Game.Widget expected, got Vec2%)"), err)
    )lua");
    EXPECT_EQ(got, b.get());
    EXPECT_EQ(b->clicks, 2);
    EXPECT_EQ(b->GetLabel(), "ok");
    EXPECT_TRUE(env.DoString<bool>("return b == b and b ~= Game.Widget.Make('x')"));
}

TEST(LuaBind, ArgumentAndResultConversions) {
    LuaEnv env;
    Bind(env);
    LuaTable t = env.Global();
    t.Set("T", env.NewTable());
    // Used only as a namespace for static functions, since this test makes no Counter object.
    auto ns = env.Class<Counter>("Conv");
    // Nil and a left out argument both arrive as an empty optional and give -1, while 4 gives 40.
    ns.Static("Opt", [](std::optional<int> v) { return v ? *v * 10 : -1; })
        .Static("Sum",
                [](const std::vector<int>& v) {
                    int s = 0;
                    for (int x : v)
                        s += x;
                    return s;
                })
        .Static("Range",
                [](int n) {
                    // Range(3) returns "0", "1" and "2". Lua tables count from 1, so r[3] is "2".
                    std::vector<std::string> out;
                    for (int i = 0; i < n; ++i)
                        out.push_back(std::to_string(i));
                    return out;
                })
        .Static("Bytes",
                [](const std::vector<std::uint8_t>& b) {
                    // A vector of bytes travels as a Lua string, not as a table, and a zero byte
                    // inside it is kept.
                    std::vector<std::uint8_t> out(b.rbegin(), b.rend());
                    return out;
                })
        .Static("Split", [](int n) { return std::make_tuple(n / 10, n % 10, std::string("r")); })
        .Static("Len", [](std::string_view s) { return s.size(); })
        .Static("Nothing", []() { return nullptr; })
        .Static("Apply", [](const LuaFunction& f, int v) { return f.Call<int>(v); })
        .Static("Field", [](const LuaTable& tbl) { return tbl.Get<std::string>("name"); })
        .Static("Color", [](Color c) { return c == Color::Green; })
        .Static("Byte", [](std::uint8_t b) { return b; });
    // The literal is raw, so the \0 escape is read by Lua and not by C++. A tuple becomes several
    // results: Split(42) gives 4, 2 and 'r'.
    env.DoString(R"(
        assert(Conv.Opt(4) == 40 and Conv.Opt(nil) == -1 and Conv.Opt() == -1)
        assert(Conv.Sum({1, 2, 3}) == 6 and Conv.Sum({}) == 0)
        local r = Conv.Range(3); assert(#r == 3 and r[3] == '2')
        assert(Conv.Bytes('a\0b') == 'b\0a')
        local a, b, c = Conv.Split(42); assert(a == 4 and b == 2 and c == 'r')
        assert(Conv.Len('hello') == 5 and Conv.Nothing() == nil)
        assert(Conv.Apply(function(x) return x + 1 end, 1) == 2)
        assert(Conv.Field({ name = 'n' }) == 'n')
        assert(Conv.Color(Color.Green) and not Conv.Color(Color.Red))
        assert(math.type(Conv.Len('x')) == 'integer')
    )");
    struct Case {
        const char* chunk;
        const char* message;
    };
    // The value 1.5 is a number but not an integer, and 256 is an integer that does not fit a
    // byte, so both must be refused instead of rounded or cut. A wrong element inside a table is
    // reported without an argument number.
    const Case cases[] = {
        {"Conv.Sum('x')", "bad argument #1 to 'Conv.Sum' (table expected, got string)"},
        {"Game.Widget.Twice('a')",
         "bad argument #1 to 'Game.Widget.Twice' (integer expected, got string)"},
        {"Game.Widget.Twice(1.5)",
         "bad argument #1 to 'Game.Widget.Twice' (integer expected, got number)"},
        {"Game.Widget.Twice()", "(integer expected, got no value)"},
        {"Conv.Byte(256)",
         "bad argument #1 to 'Conv.Byte' (integer in range expected, got number)"},
        {"Conv.Len({})", "(string expected, got table)"},
        {"Conv.Apply(1, 1)", "(function expected, got number)"},
        {"Conv.Sum({1, 'x'})", "bad argument to 'Conv.Sum' (integer expected, got string)"},
    };
    for (const auto& c : cases) {
        std::string err = ErrorOf(env, c.chunk);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.chunk << " -> " << err;
    }
    // A failed conversion must not leave values on the Lua stack, where they would pile up call
    // after call.
    EXPECT_EQ(lua_gettop(env.L()), 0);
}

TEST(LuaBind, OverloadsByArgumentCount) {
    LuaEnv env;
    // The number of arguments chooses the overload. Set(5) uses the first and Set(2, 3) the
    // second, giving 6. Set('n', 1, 2) uses the third, where 1 + 2 is appended to the text as
    // 'n3'. Four arguments fit none of them.
    env.Class<Counter>("Pick")
        .Overloads(
            "Set", [](int a) { return a; }, [](int a, int b) { return a * b; },
            [](std::string s, int a, std::optional<int> b) {
                return s + std::to_string(a + b.value_or(0));
            })
        .MethodOverloads(
            "Bump", [](Counter& c) { c.Inc(); }, [](Counter& c, int by) { c.value += by; });
    // Passed by address, so Lua changes this very object: one plain Bump and one by 10 make 11.
    Counter counter;
    env.Global().Set("c", &counter);
    env.DoString(R"(
        assert(Pick.Set(5) == 5 and Pick.Set(2, 3) == 6 and Pick.Set('n', 1, 2) == 'n3')
        c:Bump(); c:Bump(10)
    )");
    EXPECT_EQ(counter.value, 11);
    EXPECT_NE(
        ErrorOf(env, "Pick.Set(1, 2, 3, 4)").find("no overload of 'Pick.Set' takes 4 arguments"),
        std::string::npos);
}

TEST(LuaBind, ExceptionsCrossTheBoundaryBothWays) {
    LuaEnv env;
    // The body has no return statement, so without the explicit type the lambda would return void
    // instead of int.
    env.Function("Explode", [](int code) -> int {
        // Its destructor runs only if the frame is unwound as a C++ exception. A longjmp straight
        // into Lua would skip it and the count would be too low.
        RunsDestructor guard;
        throw std::runtime_error("kaboom " + std::to_string(code));
    });
    // C++ -> Lua -> C++ -> Lua: the inner Lua error unwinds the C++ frame normally.
    env.Function("CallBack", [](const LuaFunction& f) {
        RunsDestructor guard;
        // An error in f arrives here as a C++ exception, leaves through the guard and becomes a
        // Lua error again for the outer pcall.
        return f.Call<int>();
    });
    // An int has no what() text, so the binding has to supply a general message.
    env.Function("Unknown", []() { throw 42; });

    destructorRuns = 0;
    env.DoString(R"(
        local ok, err = pcall(Explode, 7)
        assert(not ok and err:find('kaboom 7'), err)
        ok, err = pcall(CallBack, function() error('inner') end)
        assert(not ok and err:find('inner'), err)
        ok, err = pcall(Unknown)
        assert(not ok and err:find('unknown C%+%+ exception'), err)
    )");
    // One guard from Explode and one from CallBack. Unknown creates none.
    EXPECT_EQ(destructorRuns, 2);

    // No pcall surrounds this call, so the error leaves the chunk and carries a traceback that
    // names the function.
    std::string err = ErrorOf(env, "local x = Explode(1)");
    EXPECT_NE(err.find("kaboom 1"), std::string::npos) << err;
    EXPECT_NE(err.find("stack traceback:"), std::string::npos) << err;
    EXPECT_NE(err.find("in function 'Explode'"), std::string::npos) << err;
    EXPECT_EQ(destructorRuns, 3);
}

TEST(LuaBind, ValueBoxesOwnTheirCopiesUntilCollected) {
    auto shared = std::make_shared<Counter>();
    // Observes the counter without owning it, so expired() tells when the last owner is gone.
    std::weak_ptr<Counter> watch = shared;
    {
        LuaEnv env;
        env.Class<Counter>("Counter").Method("Inc", &Counter::Inc).Field("value", &Counter::value);
        std::shared_ptr<Counter> back;
        env.Function("Keep", [&](std::shared_ptr<Counter> c) { back = std::move(c); });
        // Lua receives its own share of the ownership. After the reset on the next line it is the
        // only owner, until Keep stores a second one in back.
        env.Global().Set("c", shared);
        shared.reset();
        env.DoString("c:Inc(); Keep(c)");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->value, 1);
        back.reset();
        EXPECT_FALSE(watch.expired()); // Lua still holds it
        // Clearing the global only turns the box into garbage. The counter is released when the
        // full collection finalises the box, so both steps are needed.
        env.DoString("c = nil");
        env.FullGc();
        EXPECT_TRUE(watch.expired());
    }
}

TEST(LuaBind, RegistryProducesDocsAndAnnotations) {
    LuaEnv env;
    Bind(env);
    // A parameter named after a Lua keyword must still give valid Lua below.
    env.Function(
        "Game.Subscribe", [](int) {}, Doc("Subscribes.", {"function"}));
    const LuaApiClass* widget = env.Api().FindClass("Game.Widget");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(env.Api().FindClass("Game.Button")->base, "Game.Widget");

    std::string md = LuaApiDocs::Markdown(env.Api());
    // The lines are searched for as parts of the text, so their order is not tested. The read-only
    // mark for kind comes from its const member, and the parameter names come from the Doc entries
    // in Bind().
    for (const char* expected : {
             "### `Game.Widget`",
             "### `Game.Button` : `Game.Widget`",
             "| `Twice` | static | `Game.Widget.Twice(n: integer) -> integer` | Doubles. |",
             "| `Add` | method | `obj:Add(n: integer) -> integer` | Adds. |",
             "| `count` | field | `integer` (read/write) | The count. |",
             "| `kind` | field | `integer` (read-only) |",
             "| `label` | property | `string` (read/write) | Shown text. |",
             "| `MAX` | constant | `integer` = `99` |",
             "`Vec2.New(x: number, y: number) -> Vec2`",
             "| `Green` | 2 |",
             "- `IsAlive(...)`",
         }) {
        EXPECT_NE(md.find(expected), std::string::npos) << expected << "\n" << md;
    }

    std::string ann = LuaApiDocs::Annotations(env.Api());
    // Shout was bound without a Doc, so its parameter appears under the made-up name arg1. The
    // parameter called function gains an underscore because a keyword cannot be a name in Lua. The
    // line for Game keeps a table that already exists.
    for (const char* expected : {
             "---@class Game.Widget\n",
             "---@class Game.Button : Game.Widget\n",
             "---@field count integer The count.\n",
             "---@field kind integer (read-only)\n",
             "---@field offset Vec2\n",
             "---@param n integer\n---@return integer\nfunction Game.Widget.Twice(n) end",
             "function Game.Widget:Shout(arg1) end",
             "---@enum Color\nColor = {\n    Red = 1,\n",
             "Game = Game or {}\n",
             "---@param function_ integer\nfunction Game.Subscribe(function_) end",
         }) {
        EXPECT_NE(ann.find(expected), std::string::npos) << expected << "\n" << ann;
    }
    // The annotations file is valid Lua.
    LuaEnv fresh;
    // Runs the text in an environment without the bound types, so it must create the tables it
    // uses by itself.
    EXPECT_NO_THROW(fresh.DoString(ann, "annotations"));
}
