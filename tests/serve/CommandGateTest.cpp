// The checks a command passes before the poller may send it, as a table: what
// each request gets, and what a passed one would send.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "serve/CommandGate.h"

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";

HttpRequest Post(const std::string& body, const std::string& type = "application/json") {
    HttpRequest r;
    r.method = "POST";
    r.path = "/api/v1/command";
    r.host = "127.0.0.1:9040";
    r.localAddress = "127.0.0.1";
    r.localPort = 9040;
    r.contentType = type;
    r.body = body;
    return r;
}

ServeAccess Access(bool allow, const std::string& token = "") {
    ServeAccess a;
    a.hosts = MakeAllowedHosts("127.0.0.1", 9040, {});
    a.allowCommands = allow;
    a.token = token;
    return a;
}

TEST(CommandGate, RefusesWhatFailsACheck) {
    struct Case {
        const char* what;
        ServeAccess access;
        HttpRequest request;
        int status;
    };
    HttpRequest foreign = Post(R"({"command":"manual"})");
    foreign.origin = "http://evil.example";
    HttpRequest own = Post(R"({"command":"manual"})");
    own.origin = "http://127.0.0.1:9040";
    HttpRequest bearer = Post(R"({"command":"manual"})");
    bearer.authorization = std::string("Bearer ") + kToken;
    HttpRequest wrong = bearer;
    wrong.authorization = "Bearer 0123456789abcdef0123456789abcdee";
    const Case cases[] = {
        {"commands off", Access(false), Post(R"({"command":"manual"})"), 403},
        {"foreign origin", Access(true), foreign, 403},
        {"own origin", Access(true), own, 0},
        {"no origin (curl)", Access(true), Post(R"({"command":"manual"})"), 0},
        {"no token", Access(true, kToken), Post(R"({"command":"manual"})"), 401},
        {"wrong token", Access(true, kToken), wrong, 401},
        {"right token", Access(true, kToken), bearer, 0},
        {"form body", Access(true), Post("command=manual", "application/x-www-form-urlencoded"),
         415},
        {"text body", Access(true), Post(R"({"command":"manual"})", "text/plain"), 415},
        {"json with charset", Access(true),
         Post(R"({"command":"auto"})", "Application/JSON; charset=utf-8"), 0},
        {"json with spaces around", Access(true),
         Post(R"({"command":"auto"})", " application/json "), 0},
        {"spaces inside the type", Access(true),
         Post(R"({"command":"auto"})", "application/jso\t\tn"), 415},
        {"not json", Access(true), Post("manual"), 400},
        {"array", Access(true), Post(R"(["manual"])"), 400},
        {"unknown command", Access(true), Post(R"({"command":"reboot"})"), 400},
        {"extra field", Access(true), Post(R"({"command":"manual","slave":7})"), 400},
        {"module 21", Access(true), Post(R"({"command":"module","module":21,"action":"on"})"), 400},
        {"module as text", Access(true), Post(R"({"command":"module","module":"3","action":"on"})"),
         400},
        {"module 2.5", Access(true), Post(R"({"command":"module","module":2.5,"action":"on"})"),
         400},
        {"voltage 300.001", Access(true),
         Post(R"({"command":"module","module":3,"action":"voltage","value":300.001})"), 400},
        {"current -1", Access(true),
         Post(R"({"command":"module","module":3,"action":"current","value":-1})"), 400},
        {"voltage as text", Access(true),
         Post(R"({"command":"module","module":3,"action":"voltage","value":"234"})"), 400},
        {"action as a number", Access(true),
         Post(R"({"command":"module","module":7,"action":7,"value":234.1})"), 400},
        {"command as a number", Access(true), Post(R"({"command":7})"), 400},
        {"on with a value", Access(true),
         Post(R"({"command":"module","module":3,"action":"on","value":1})"), 400},
        {"voltage without", Access(true),
         Post(R"({"command":"module","module":3,"action":"voltage"})"), 400},
    };
    for (const Case& c : cases) {
        UnitCommand command;
        EXPECT_EQ(JudgeCommand(c.access, c.request, &command).status, c.status) << c.what;
    }
}

TEST(CommandGate, APassedCommandIsTheOneAskedFor) {
    UnitCommand c;
    ASSERT_EQ(JudgeCommand(Access(true),
                           Post(R"({"command":"module","module":3,"action":"voltage",)"
                                R"("value":234.1})"),
                           &c)
                  .status,
              0);
    EXPECT_TRUE(c.module);
    EXPECT_EQ(c.moduleNumber, 3);
    EXPECT_EQ(c.setting, ModuleSetting::Voltage);
    EXPECT_FLOAT_EQ(c.setpoint, 234.1f);
    ASSERT_EQ(JudgeCommand(Access(true), Post(R"({"command":"equalize"})"), &c).status, 0);
    EXPECT_FALSE(c.module);
    EXPECT_EQ(c.mode, SystemMode::EqualizeCharge);
}

TEST(CommandGate, ARefusedSetpointNamesTheRange) {
    UnitCommand c;
    const CommandVerdict v = JudgeCommand(
        Access(true), Post(R"({"command":"module","module":3,"action":"voltage","value":300.001})"),
        &c);
    ASSERT_TRUE(v.json);
    const auto answer = nlohmann::json::parse(v.text);
    EXPECT_EQ(answer["outcome"], "refused");
    EXPECT_EQ(answer["range"]["max"], 300);
    EXPECT_NE(answer["reason"].get<std::string>().find("0..300"), std::string::npos);
}

}  // namespace
