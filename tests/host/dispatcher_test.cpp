#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "host/dispatcher.h"
#include "support/app_fixture.h"

using testing_support::AppFixture;
using Json = core::json::Ordered;

namespace {

// A small table that shows the rules without depending on real command bodies.
host::CommandTable probe_table(std::atomic<int>& runs) {
    host::CommandTable t;
    t.add("probe_sync", host::Runs::Sync, [&runs](host::Call& c) -> core::Result<Json> {
        auto key = c.args.text("key");
        if (!key)
            return std::move(key).take_error();
        auto opt = c.args.optional_text("opt");
        if (!opt)
            return std::move(opt).take_error();
        auto flag = c.args.flag("flag");
        if (!flag)
            return std::move(flag).take_error();
        ++runs;
        return Json{{"key", *key}, {"opt", opt->value_or("<none>")}, {"flag", *flag}};
    });
    t.add("probe_async", host::Runs::Async, [&runs](host::Call& c) -> core::Result<Json> {
        auto flag = c.args.flag("flag");
        if (!flag)
            return std::move(flag).take_error();
        ++runs;
        if (*flag)
            throw std::runtime_error("body failed");
        return host::null_answer();
    });
    return t;
}

shell::Answer dispatch(AppFixture& f, const host::CommandTable& t, const std::string& name, Json args) {
    std::promise<shell::Answer> p;
    std::atomic<int> answers{0};
    shell::Responder r([&](shell::Answer a) {
        if (answers++ == 0)
            p.set_value(std::move(a));
    });
    bool known = host::dispatch(t, f.app(), shell::Invoke{name, std::move(args), "main", r});
    if (!known)
        return shell::Answer::failure("<not handled>");
    auto fut = p.get_future();
    fut.wait();
    f.app().runtime().wait_pool_idle();
    EXPECT_EQ(answers.load(), 1) << name;
    return fut.get();
}

}  // namespace

TEST(Dispatcher, ArgumentRules) {
    AppFixture f;
    std::atomic<int> runs{0};
    auto t = probe_table(runs);
    struct Case {
        const char* name;
        Json args;
        bool ok;
        const char* error_part;
    };
    const Case cases[] = {
        {"probe_sync", {{"key", "k"}, {"flag", true}}, true, ""},
        {"probe_sync", {{"key", "k"}, {"flag", true}, {"opt", nullptr}}, true, ""},  // null optional = absent
        {"probe_sync", {{"key", "k"}, {"flag", true}, {"extra", 1}}, true, ""},      // extra members ignored
        {"probe_sync", {{"flag", true}}, false, "invalid args `key` for command `probe_sync`"},
        {"probe_sync", {{"key", nullptr}, {"flag", true}}, false, "`key`"},
        {"probe_sync", {{"key", 3}, {"flag", true}}, false, "expected a string"},
        {"probe_sync", {{"key", "k"}, {"flag", "yes"}}, false, "expected a boolean"},
        {"probe_sync", {{"key", "k"}, {"opt", 5}, {"flag", true}}, false, "`opt`"},
        {"probe_sync", Json("raw bytes"), false, "`key`"},
        {"probe_async", {{"flag", 1}}, false, "invalid args `flag` for command `probe_async`"},
        {"probe_async", {{"flag", true}}, false, "body failed"},  // a throwing body still answers once
        {"probe_async", {{"flag", false}}, true, ""},
    };
    for (const Case& c : cases) {
        shell::Answer a = dispatch(f, t, c.name, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args.dump() << " -> " << a.error;
        if (!c.ok) {
            EXPECT_NE(a.error.find(c.error_part), std::string::npos) << a.error;
        }
    }
    EXPECT_EQ(runs.load(), 5);
    auto a = dispatch(f, t, "probe_sync", {{"key", "k"}, {"flag", false}});
    EXPECT_EQ(a.value.dump(), R"({"key":"k","opt":"<none>","flag":false})");
}

TEST(Dispatcher, UnknownNamesReachNoBody) {
    AppFixture f;
    for (const char* name : {"KV_READ", "kv_read ", "kv-read", "", "nothing"}) {
        shell::Answer a = f.call(name, {{"key", "daily_ledger"}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, shell::command_not_found(name));
    }
}
