// The dispatcher as one table: the reacts that go in (and the board stimuli between them), the HID reports
// each simulated board receives, and the events that come out, in order.
#include <hidsim/protocol.h>

#include <map>
#include <sstream>

#include "LogCapture.h"
#include "runner_harness.h"
#include "wait_until.h"

namespace runnertest {
namespace {

#define BOARD_SN1 "serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<273>"
#define BOARD_SN2 "serial<SN2>,brand<TMSL>,model<RELIO-B3>,firmware<257>"

struct DispatchCase {
  const char* name;
  // Boards plugged before the first step: model-table row and serial.
  std::vector<std::pair<int, const char*>> boards;
  // A react in its text form, or a stimulus:
  //   "!plug <row> <serial>", "!unplug <serial>", "!input <serial> <id> <0|1> +<events>", "!state <serial>
  //   <id> <byte>
  //   +<events>",
  //   "!sensor <serial> <kind> <value> +<events>", "!reboot <serial> +<events>",
  //   "!wait +<events>" (the events the react before it makes), "!tick +<events>" (the timer's look after
  //   the boards, repeated until those events came), "!fail open" (the next open of a board fails),
  //   "!fail enumerate" (the next discovery cannot read the device list)
  // A stimulus waits for the number of events it produces.
  std::vector<std::string> steps;
  // Output reports per board serial as "code(fields)" (watchdog kicks left out), the teardown's included:
  // setting a channel's handler and clearing it both send the channel's setup report.
  std::map<std::string, std::vector<std::string>> reports;
  std::vector<std::string> events;
  // Texts of which each must be in exactly one line of the log (the runner's warnings).
  std::vector<std::string> logged = {};
};

void PrintTo(const DispatchCase& c, std::ostream* out) {
  *out << c.name;
}

const DispatchCase kCases[] = {
    {"BoardAbsentThenPlugged",
     {},
     {"RELIO|1|CREATE|" BOARD_SN1, "!plug 1 SN1", "RELIO|1|CHANGE|" BOARD_SN1},
     {{"SN1", {}}},
     {"RELIO|1|DISCONNECTED|", "RELIO|1|CONNECTED|"}},
    {"FirmwareDecimal",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<273>"},
     {},
     {"RELIO|1|CONNECTED|"}},
    {"FirmwareHexadecimal",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<0x111>"},
     {},
     {"RELIO|1|CONNECTED|"}},
    {"FirmwareOctal",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<0421>"},
     {},
     {"RELIO|1|CONNECTED|"}},
    {"FirmwareBadOctalIsZero",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<08>"},
     {},
     {"RELIO|1|DISCONNECTED|"}},
    {"FirmwareZeroMatchesTheFirmwareRow",
     {{0, "SN0"}},
     {"RELIO|1|CREATE|serial<SN0>,brand<TMSL>,model<RELIO-FW-A2-1.1.0>,firmware<08>"},
     {},
     {"RELIO|1|CONNECTED|"}},
    // An object whose message came before its board's binds with the board; its own next message sets it
    // up again.
    {"InputBeforeItsBoardBindsWhenTheBoardBinds",
     {{1, "SN1"}},
     {"DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>", "RELIO|1|CREATE|" BOARD_SN1, "!input SN1 3 1 +1",
      "DIGITAL_INPUT|10|INIT|parent_id<1>,chan<3>", "!input SN1 3 0 +1", "!state SN1 3 5 +1"},
     {{"SN1", {"2(3)", "2(3)", "2(3)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_INPUT|10|ON|", "DIGITAL_INPUT|10|OFF|", "DIGITAL_INPUT|10||"}},
    // Every object of a board that was absent at its message binds, with its last settings, when the board
    // binds; the board comes as one that has just started, so its channels tell "OFF" as they bind,
    // before the board's "CONNECTED", which still comes once all are bound.
    {"ObjectsCreatedWhileTheBoardIsAbsentBindWhenItBinds",
     {},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>",
      "DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<2>",
      "WATCHDOG|30|CREATE|parent_id<1>,reboot<30>,boot<300>,repeat<3>",
      "TEMPERATURE_SENSOR|40|CREATE|parent_id<1>,deviation<1>,maximum<60>,minimum<-30>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<20>,boot<200>,repeat<2>", "!plug 1 SN1",
      "RELIO|1|CHANGE|" BOARD_SN1, "!input SN1 3 1 +1", "DIGITAL_OUTPUT|20|ON|", "!wait +1",
      "!sensor SN1 temperature 55 +1"},
     {{"SN1",
       {"2(3)", "4(2)", "7(20000,200000,2)", "20(1)", "6(2,1)", "2(3)", "4(2)", "7(4294967295,4294967295,0)",
        "20(0)"}}},
     {"RELIO|1|DISCONNECTED|", "DIGITAL_INPUT|10|OFF|", "DIGITAL_OUTPUT|20|OFF|", "RELIO|1|CONNECTED|",
      "DIGITAL_INPUT|10|ON|", "DIGITAL_OUTPUT|20|ON|", "TEMPERATURE_SENSOR|40|CHANGE|value<55>"}},
    // An object that first comes while its board is disabled binds when the board is enabled.
    {"ObjectCreatedWhileTheBoardIsDisabledBindsWhenItIsEnabled",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "RELIO|1|DISABLE_EX|", "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>",
      "RELIO|1|ENABLE_EX|" BOARD_SN1, "!input SN1 3 1 +1"},
     {{"SN1", {"2(3)", "2(3)"}}},
     {"RELIO|1|CONNECTED|", "RELIO|1|CONNECTED|", "DIGITAL_INPUT|10|ON|"}},
    // A board absent at its message is tried by the timer, as a lost one is, and opened once plugged in.
    {"BoardAbsentAtItsMessageIsOpenedByTheTimer",
     {},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>", "!tick +0", "!plug 1 SN1",
      "!tick +2", "!tick +0", "!input SN1 3 1 +1"},
     {{"SN1", {"2(3)", "2(3)"}}},
     {"RELIO|1|DISCONNECTED|", "DIGITAL_INPUT|10|OFF|", "RELIO|1|CONNECTED|", "DIGITAL_INPUT|10|ON|"}},
    // An object whose message comes only after the timer opened such a board is told its state there too.
    {"ObjectAfterAFreshBoardBoundIsToldItsState",
     {},
     {"RELIO|1|CREATE|" BOARD_SN1, "!tick +0", "!plug 1 SN1", "!tick +1", "!tick +0",
      "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>", "!input SN1 3 1 +1"},
     {{"SN1", {"2(3)", "2(3)"}}},
     {"RELIO|1|DISCONNECTED|", "RELIO|1|CONNECTED|", "DIGITAL_INPUT|10|OFF|", "DIGITAL_INPUT|10|ON|"}},
    // A second board object for an open board is tried by the timer too: once the first is gone it opens
    // the board, which has not restarted (its channels are told nothing).
    {"SecondBoardObjectIsOpenedByTheTimerOnceTheBoardIsFree",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "RELIO|2|CREATE|" BOARD_SN1,
      "DIGITAL_INPUT|11|CREATE|parent_id<2>,chan<3>", "!tick +0", "RELIO|1|DELETE|", "!tick +1",
      "!input SN1 3 1 +1"},
     {{"SN1", {"2(3)", "2(3)"}}},
     {"RELIO|1|CONNECTED|", "RELIO|2|DISCONNECTED|", "RELIO|2|CONNECTED|", "DIGITAL_INPUT|11|ON|"}},
    // Numbers the board has no channel for, and values that are not numbers, leave the object unbound and
    // take no channel: "256" and "abc" would read as channel 0, "-1" as 255.
    {"ChannelsTheBoardDoesNotHaveStayUnbound",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<16>",
      "DIGITAL_INPUT|11|CREATE|parent_id<1>,chan<>", "DIGITAL_INPUT|12|CREATE|parent_id<1>",
      "DIGITAL_INPUT|13|CREATE|parent_id<1>,chan<-1>", "DIGITAL_INPUT|14|CREATE|parent_id<1>,chan<256>",
      "DIGITAL_INPUT|15|CREATE|parent_id<1>,chan<abc>", "DIGITAL_INPUT|16|CREATE|parent_id<1>,chan<0>",
      "DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<8>", "DIGITAL_OUTPUT|21|CREATE|parent_id<1>,chan<256>",
      "DIGITAL_OUTPUT|22|CREATE|parent_id<1>,chan<abc>", "DIGITAL_OUTPUT|23|CREATE|parent_id<1>,chan<0x7>",
      "DIGITAL_OUTPUT|24|CREATE|parent_id<1>,chan<0>", "DIGITAL_OUTPUT|20|ON|", "DIGITAL_OUTPUT|21|ON|",
      "!input SN1 0 1 +1", "DIGITAL_OUTPUT|23|ON|", "!wait +1"},
     {{"SN1", {"2(0)", "4(7)", "4(0)", "6(7,1)", "2(0)", "4(0)", "4(7)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_INPUT|16|ON|", "DIGITAL_OUTPUT|23|ON|"}},
    {"OutputSwitchedAndConfirmedByTheBoardOnly",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<2>", "DIGITAL_OUTPUT|20|ON|",
      "!wait +1", "DIGITAL_OUTPUT|20|OFF|", "!wait +1", "DIGITAL_OUTPUT|99|ON|"},
     {{"SN1", {"4(2)", "6(2,1)", "6(2,0)", "4(2)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_OUTPUT|20|ON|", "DIGITAL_OUTPUT|20|OFF|"}},
    {"OutputOfAClosedBoardDoesNothing",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<2>", "RELIO|1|DISABLE_EX|",
      "DIGITAL_OUTPUT|20|ON|"},
     {{"SN1", {"4(2)", "4(2)"}}},
     {"RELIO|1|CONNECTED|"}},
    // Enabled again, the board binds again the objects it unbound, with their last settings: no message
    // of their own comes.
    {"BoardDisabledThenEnabledAgainRebindsItsObjects",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>",
      "DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<2>",
      "WATCHDOG|30|CREATE|parent_id<1>,reboot<30>,boot<300>,repeat<3>",
      "TEMPERATURE_SENSOR|40|CREATE|parent_id<1>,deviation<1>,maximum<60>,minimum<-30>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<20>,boot<200>,repeat<2>",
      "TEMPERATURE_SENSOR|40|CHANGE|parent_id<1>,deviation<2>,maximum<50>,minimum<-30>",
      "RELIO|1|DISABLE_EX|", "RELIO|1|ENABLE_EX|" BOARD_SN1, "!input SN1 3 1 +1", "DIGITAL_OUTPUT|20|ON|",
      "!wait +1", "!sensor SN1 temperature 55 +2"},
     {{"SN1",
       {"2(3)", "4(2)", "7(30000,300000,3)", "20(1)", "7(20000,200000,2)", "20(2)", "2(3)", "4(2)",
        "7(4294967295,4294967295,0)", "20(0)", "2(3)", "4(2)", "7(20000,200000,2)", "20(2)", "6(2,1)", "2(3)",
        "4(2)", "7(4294967295,4294967295,0)", "20(0)"}}},
     {"RELIO|1|CONNECTED|", "RELIO|1|CONNECTED|", "DIGITAL_INPUT|10|ON|", "DIGITAL_OUTPUT|20|ON|",
      "TEMPERATURE_SENSOR|40|CHANGE|value<55>", "TEMPERATURE_SENSOR|40|ALARM|"}},
    // An object's own message while its board is away keeps it waiting, with the settings of that message.
    {"SettingsChangedWhileTheBoardIsAwayAreTheOnesRebound",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "WATCHDOG|30|CREATE|parent_id<1>,reboot<30>,boot<300>,repeat<3>",
      "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>", "DIGITAL_INPUT|11|CREATE|parent_id<1>,chan<4>",
      "RELIO|1|DISABLE_EX|", "WATCHDOG|30|CHANGE|parent_id<1>,reboot<10>,boot<300>,repeat<3>",
      "DIGITAL_INPUT|10|CHANGE|parent_id<1>,chan<5>", "DIGITAL_INPUT|11|CHANGE|parent_id<2>,chan<4>",
      "RELIO|1|ENABLE_EX|" BOARD_SN1, "!input SN1 5 1 +1"},
     {{"SN1",
       {"7(30000,300000,3)", "2(3)", "2(4)", "2(3)", "2(4)", "7(4294967295,4294967295,0)", "2(5)",
        "7(10000,300000,3)", "2(5)", "7(4294967295,4294967295,0)"}}},
     {"RELIO|1|CONNECTED|", "RELIO|1|CONNECTED|", "DIGITAL_INPUT|10|ON|"}},
    // Unplugged, the board is told gone at its next message and its objects let go of it; plugged in
    // again, it is opened again and its objects bound again. It has just started: the core is told its
    // input and its output are off (the output is not switched) before "CONNECTED", then the board's own
    // reports follow.
    {"BoardUnpluggedThenPluggedAgain",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>",
      "DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<2>", "DIGITAL_OUTPUT|20|ON|", "!wait +1",
      "!input SN1 3 1 +1", "!unplug SN1", "RELIO|1|CHANGE|" BOARD_SN1, "RELIO|1|CHANGE|" BOARD_SN1,
      "!plug 1 SN1", "RELIO|1|CHANGE|" BOARD_SN1, "!input SN1 3 1 +1"},
     {{"SN1", {"2(3)", "4(2)", "2(3)", "4(2)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_OUTPUT|20|ON|", "DIGITAL_INPUT|10|ON|", "RELIO|1|DISCONNECTED|",
      "RELIO|1|DISCONNECTED|", "DIGITAL_INPUT|10|OFF|", "DIGITAL_OUTPUT|20|OFF|", "RELIO|1|CONNECTED|",
      "DIGITAL_INPUT|10|ON|"}},
    // A channel that binds to a board tells the core what the runner last knew of it there: the output it
    // was switched on, not the "OFF" of the board's start. Of the input, which the board reported ON after
    // it came back, the runner knows nothing once no object heard it: enabled again, it is told nothing
    // until it changes.
    {"ChannelBoundAgainAfterTheBoardCameBackTellsItsLastState",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|13|CREATE|parent_id<1>,chan<3>",
      "DIGITAL_OUTPUT|12|CREATE|parent_id<1>,chan<2>", "!unplug SN1", "RELIO|1|CHANGE|" BOARD_SN1,
      "!plug 1 SN1", "RELIO|1|CHANGE|" BOARD_SN1, "!input SN1 3 1 +1", "DIGITAL_OUTPUT|12|ON|", "!wait +1",
      "DIGITAL_INPUT|13|DISABLE_EX|", "DIGITAL_OUTPUT|12|DISABLE_EX|",
      "DIGITAL_INPUT|13|ENABLE_EX|parent_id<1>,chan<3>", "DIGITAL_OUTPUT|12|ENABLE_EX|parent_id<1>,chan<2>",
      "!input SN1 3 0 +1"},
     {},
     {"RELIO|1|CONNECTED|", "RELIO|1|DISCONNECTED|", "DIGITAL_INPUT|13|OFF|", "DIGITAL_OUTPUT|12|OFF|",
      "RELIO|1|CONNECTED|", "DIGITAL_INPUT|13|ON|", "DIGITAL_OUTPUT|12|ON|", "DIGITAL_OUTPUT|12|ON|",
      "DIGITAL_INPUT|13|OFF|"}},
    // An input no object hears is not heard (its reports are dropped): the object bound to it next is told
    // nothing of the ON that went before, only the input's next change. Input 5 heard after the unheard
    // change makes sure the board's report of it was dropped before the next object binds.
    {"InputNoObjectHeardIsToldNothing",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|13|CREATE|parent_id<1>,chan<3>",
      "DIGITAL_INPUT|15|CREATE|parent_id<1>,chan<5>", "!input SN1 3 1 +1", "DIGITAL_INPUT|13|DELETE|",
      "!input SN1 3 0 +0", "!input SN1 5 1 +1", "DIGITAL_INPUT|14|CREATE|parent_id<1>,chan<3>",
      "!input SN1 3 1 +1"},
     {},
     {"RELIO|1|CONNECTED|", "DIGITAL_INPUT|13|ON|", "DIGITAL_INPUT|15|ON|", "DIGITAL_INPUT|14|ON|"}},
    // A board that stays plugged has not restarted when an open of it fails (a failure that passes, an
    // identity that is not the board's): opened again, its output is not told "OFF", and stays on.
    {"FailedOpenOfAnAttachedBoardIsNoRestart",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_OUTPUT|12|CREATE|parent_id<1>,chan<2>", "DIGITAL_OUTPUT|12|ON|",
      "!wait +1", "RELIO|1|DISABLE_EX|", "!fail open", "RELIO|1|ENABLE_EX|" BOARD_SN1,
      "RELIO|1|CHANGE|serial<SN1>,brand<TMSL>,model<RELIO-B3>,firmware<257>", "RELIO|1|CHANGE|" BOARD_SN1},
     {{"SN1", {"4(2)", "6(2,1)", "4(2)", "4(2)", "4(2)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_OUTPUT|12|ON|", "RELIO|1|DISCONNECTED|", "RELIO|1|DISCONNECTED|",
      "RELIO|1|CONNECTED|"}},
    // Nor when the look for it fails too (a failed discovery lists nothing): opened by the timer, its
    // channels are told nothing.
    {"FailedOpenAndDiscoveryOfAnAttachedBoardIsNoRestart",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|13|CREATE|parent_id<1>,chan<3>",
      "DIGITAL_OUTPUT|12|CREATE|parent_id<1>,chan<2>", "DIGITAL_OUTPUT|12|ON|", "!wait +1",
      "RELIO|1|DISABLE_EX|", "!fail open", "!fail enumerate", "RELIO|1|ENABLE_EX|" BOARD_SN1, "!tick +1"},
     {{"SN1", {"2(3)", "4(2)", "6(2,1)", "2(3)", "4(2)", "2(3)", "4(2)", "2(3)", "4(2)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_OUTPUT|12|ON|", "RELIO|1|DISCONNECTED|", "RELIO|1|CONNECTED|"}},
    // One board, one board object: the second one for an open board stays unbound, and so do its
    // objects, until the board is free; then they are all bound with it.
    {"SecondBoardObjectForAnOpenBoardStaysUnbound",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "RELIO|2|CREATE|" BOARD_SN1,
      "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>", "DIGITAL_INPUT|11|CREATE|parent_id<2>,chan<3>",
      "WATCHDOG|30|CREATE|parent_id<2>,reboot<30>,boot<300>,repeat<3>", "!input SN1 3 1 +1",
      "RELIO|1|DELETE|", "RELIO|2|CHANGE|" BOARD_SN1},
     {{"SN1", {"2(3)", "2(3)", "2(3)", "7(30000,300000,3)", "2(3)", "7(4294967295,4294967295,0)"}}},
     {"RELIO|1|CONNECTED|", "RELIO|2|DISCONNECTED|", "DIGITAL_INPUT|10|ON|", "RELIO|2|CONNECTED|"}},
    {"DiscoverSendsEveryFoundBeforeTheNextReact",
     {{1, "SN1"}, {3, "SN2"}},
     {"RELIO||DISCOVER|", "RELIO|1|CREATE|" BOARD_SN1},
     {},
     {"RELIO||FOUND|brand<TMSL>,firmware<273>,model<RELIO-A2>,serial<SN1>",
      "RELIO||FOUND|brand<TMSL>,firmware<257>,model<RELIO-B3>,serial<SN2>", "RELIO|1|CONNECTED|"}},
    {"WatchdogArmedReportedAndDisarmed",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "WATCHDOG|30|CREATE|parent_id<1>,reboot<30>,boot<300>,repeat<3>",
      "!reboot SN1 +1", "WATCHDOG|30|DELETE|"},
     {{"SN1", {"7(30000,300000,3)", "7(4294967295,4294967295,0)"}}},
     {"RELIO|1|CONNECTED|", "WATCHDOG|30|REBOOT|"}},
    // A value the board's fields cannot hold as asked (its milliseconds beyond 32 bits, negative, repeats
    // beyond a byte, not a whole number) is refused with a warning: a watchdog not armed yet stays
    // disarmed, an armed one keeps what it had (nothing reaches the board). A reboot time-out of 0 arms
    // nothing and disarms what was armed; the next valid one arms again.
    {"WatchdogValuesTheBoardCannotHoldAreRefused",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "WATCHDOG|30|CREATE|parent_id<1>,reboot<115964117>,boot<300>,repeat<3>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<-1>,boot<300>,repeat<3>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<30>,boot<-5>,repeat<3>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<30>,boot<300>,repeat<256>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<30>,boot<300>,repeat<3>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<4294968>,boot<300>,repeat<3>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<99999999999999999999>,boot<300>,repeat<3>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<10s>,boot<300>,repeat<-1>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<0>,boot<300>,repeat<3>",
      "WATCHDOG|30|CHANGE|parent_id<1>,reboot<10>,boot<300>,repeat<3>"},
     {{"SN1",
       {"7(30000,300000,3)", "7(4294967295,4294967295,0)", "7(10000,300000,3)",
        "7(4294967295,4294967295,0)"}}},
     {"RELIO|1|CONNECTED|"},
     {"[30] reboot \"115964117\" refused: beyond 4294967 s; the WATCHDOG keeps the settings it had",
      "[30] reboot \"-1\" refused: negative", "[30] boot \"-5\" refused: negative",
      "[30] repeat \"256\" refused: beyond 255", "[30] reboot \"4294968\" refused: beyond 4294967 s",
      "[30] reboot \"99999999999999999999\" refused", "[30] reboot \"10s\" refused: not a whole number",
      "[30] repeat \"-1\" refused: negative"}},
    {"WatchdogNumbersWithBlanksAndSign",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "WATCHDOG|30|CREATE|parent_id<1>,reboot< 10 >,boot<+2>,repeat<255>"},
     {{"SN1", {"7(10000,2000,255)", "7(4294967295,4294967295,0)"}}},
     {"RELIO|1|CONNECTED|"}},
    // An empty or missing setting is the default the panel shows for it: the watchdog is armed with 30 s,
    // 300 s and 3 repeats, the temperature has its limits -30 and 60 (23 raises no alarm).
    {"EmptySettingsAreThePanelsDefaults",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "WATCHDOG|30|CREATE|parent_id<1>,reboot<>,boot<>",
      "TEMPERATURE_SENSOR|40|CREATE|parent_id<1>,deviation<>,maximum<>,minimum<>",
      "!sensor SN1 temperature 23 +1", "!sensor SN1 temperature 60 +2"},
     {{"SN1", {"7(30000,300000,3)", "20(1)", "7(4294967295,4294967295,0)", "20(0)"}}},
     {"RELIO|1|CONNECTED|", "TEMPERATURE_SENSOR|40|CHANGE|value<23>",
      "TEMPERATURE_SENSOR|40|CHANGE|value<60>", "TEMPERATURE_SENSOR|40|ALARM|"}},
    {"TemperatureAlarmsOncePerExcursion",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1,
      "TEMPERATURE_SENSOR|40|CREATE|parent_id<1>,deviation<1.9>,maximum<60>,minimum<-30>",
      "!sensor SN1 temperature 23 +1", "!sensor SN1 temperature 60 +2", "!sensor SN1 temperature 61 +1",
      "!sensor SN1 temperature 59 +1", "!sensor SN1 temperature 60 +2"},
     {{"SN1", {"20(1)", "20(0)"}}},
     {"RELIO|1|CONNECTED|", "TEMPERATURE_SENSOR|40|CHANGE|value<23>",
      "TEMPERATURE_SENSOR|40|CHANGE|value<60>", "TEMPERATURE_SENSOR|40|ALARM|",
      "TEMPERATURE_SENSOR|40|CHANGE|value<61>", "TEMPERATURE_SENSOR|40|CHANGE|value<59>",
      "TEMPERATURE_SENSOR|40|CHANGE|value<60>", "TEMPERATURE_SENSOR|40|ALARM|"}},
    {"VoltageInThousandthsWithCommaOrPoint",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1,
      "INTERNAL_VOLTAGE|50|CREATE|parent_id<1>,deviation<0,05>,maximum<14>,minimum<0>",
      "EXTERNAL_VOLTAGE|51|CREATE|parent_id<1>,deviation<0.05>,maximum<14>,minimum<0>",
      "!sensor SN1 internal 12345 +1", "!sensor SN1 internal 0 +2"},
     {{"SN1", {"24(50)", "28(50)", "24(0)", "28(0)"}}},
     {"RELIO|1|CONNECTED|", "INTERNAL_VOLTAGE|50|CHANGE|value<12.345>", "INTERNAL_VOLTAGE|50|CHANGE|value<0>",
      "INTERNAL_VOLTAGE|50|ALARM|"}},
    {"DustValueWithThreeDigitExponent",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1,
      "DUST_SENSOR|60|CREATE|parent_id<1>,deviation<0>,maximum<1e300>,minimum<0>",
      "!sensor SN1 dust 1234567 +1"},
     {{"SN1", {"12(0)", "12(0)"}}},
     {"RELIO|1|CONNECTED|", "DUST_SENSOR|60|CHANGE|value<1.23457e+006>"}},
    // A precision whose minimum change would wrap in the board's 32 bits, a negative one, a setting that
    // is not a finite decimal number, and a minimum not below the maximum are refused with a warning: a
    // sensor keeps the limits it had (so every excursion still raises its ALARM), and one never set up
    // stays so (no setup reaches the board until its teardown clears the handler).
    {"SensorSettingsTheBoardCannotHoldAreRefused",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1,
      "TEMPERATURE_SENSOR|40|CREATE|parent_id<1>,deviation<1>,maximum<60>,minimum<-30>",
      "TEMPERATURE_SENSOR|40|CHANGE|parent_id<1>,deviation<4294967296>,maximum<60>,minimum<-30>",
      "TEMPERATURE_SENSOR|40|CHANGE|parent_id<1>,deviation<-1>,maximum<60>,minimum<-30>",
      "TEMPERATURE_SENSOR|40|CHANGE|parent_id<1>,deviation<0x10>,maximum<nan>,minimum<-30>",
      "TEMPERATURE_SENSOR|40|CHANGE|parent_id<1>,deviation<1>,maximum<10>,minimum<50>",
      "INTERNAL_VOLTAGE|50|CREATE|parent_id<1>,deviation<4294967.296>,maximum<14>,minimum<0>",
      "HUMIDITY_SENSOR|41|CREATE|parent_id<1>,deviation<inf>,maximum<1e999>,minimum<-10>",
      "!sensor SN1 temperature 25 +1", "!sensor SN1 temperature 70 +2", "!sensor SN1 temperature 25 +1",
      "!sensor SN1 temperature 70 +2"},
     {{"SN1", {"20(1)", "16(0)", "20(0)", "24(0)"}}},
     {"RELIO|1|CONNECTED|", "TEMPERATURE_SENSOR|40|CHANGE|value<25>",
      "TEMPERATURE_SENSOR|40|CHANGE|value<70>", "TEMPERATURE_SENSOR|40|ALARM|",
      "TEMPERATURE_SENSOR|40|CHANGE|value<25>", "TEMPERATURE_SENSOR|40|CHANGE|value<70>",
      "TEMPERATURE_SENSOR|40|ALARM|"},
     {"[40] deviation \"4294967296\" refused: beyond what the board takes",
      "[40] deviation \"-1\" refused: negative", "[40] deviation \"0x10\" refused: not a decimal number",
      "[40] maximum \"nan\" refused: not a decimal number",
      "[40] minimum \"50\" refused: not below the maximum \"10\"; the TEMPERATURE_SENSOR keeps the settings",
      "[50] deviation \"4294967.296\" refused: beyond what the board takes", "[41] deviation \"inf\" refused",
      "[41] maximum \"1e999\" refused: beyond the range of numbers"}},
    // The second object of a channel binds once the first is gone. The channel went unheard in between:
    // the object is told nothing until the board reports the channel again.
    {"OneObjectPerPhysicalChannel",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<5>",
      "DIGITAL_INPUT|11|CREATE|parent_id<1>,chan<05>", "!input SN1 5 1 +1", "DIGITAL_INPUT|10|DELETE|",
      "DIGITAL_INPUT|11|INIT|parent_id<1>,chan<05>", "!input SN1 5 0 +1"},
     {{"SN1", {"2(5)", "2(5)", "2(5)", "2(5)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_INPUT|10|ON|", "DIGITAL_INPUT|11|OFF|"}},
    {"EmptyIdRecreatedKeepsOneBinding",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_INPUT||CREATE|parent_id<1>,chan<4>",
      "DIGITAL_INPUT||CREATE|parent_id<1>,chan<4>",
      "WATCHDOG||CREATE|parent_id<1>,reboot<30>,boot<300>,repeat<3>",
      "WATCHDOG||CREATE|parent_id<1>,reboot<20>,boot<300>,repeat<3>", "DIGITAL_INPUT||DELETE|",
      "!input SN1 4 1 +1"},
     {{"SN1",
       {"2(4)", "2(4)", "2(4)", "7(30000,300000,3)", "7(4294967295,4294967295,0)", "7(20000,300000,3)",
        "2(4)", "7(4294967295,4294967295,0)"}}},
     {"RELIO|1|CONNECTED|", "DIGITAL_INPUT||ON|"}},
    {"BoardRemovedUnbindsItsObjectsFirst",
     {{1, "SN1"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<2>",
      "WATCHDOG|30|CREATE|parent_id<1>,reboot<30>,boot<300>,repeat<3>",
      "DUST_SENSOR|60|CREATE|parent_id<1>,deviation<1>,maximum<60>,minimum<0>", "RELIO|1|DELETE|",
      "RELIO|1|CREATE|" BOARD_SN1, "DIGITAL_OUTPUT|20|INIT|parent_id<1>,chan<2>", "DIGITAL_OUTPUT|20|ON|",
      "!wait +1"},
     {{"SN1",
       {"4(2)", "7(30000,300000,3)", "12(1)", "4(2)", "7(4294967295,4294967295,0)", "12(0)", "4(2)",
        "7(30000,300000,3)", "12(1)", "4(2)", "6(2,1)", "4(2)", "7(4294967295,4294967295,0)", "12(0)"}}},
     {"RELIO|1|CONNECTED|", "RELIO|1|CONNECTED|", "DIGITAL_OUTPUT|20|ON|"}},
    // A bound board keeps the board it was opened with, whatever serial a later message names: that board
    // stays held, the other one free.
    {"BoundBoardKeepsItsBoardAgainstALaterSerial",
     {{1, "SN1"}, {3, "SN2"}},
     {"RELIO|1|CREATE|" BOARD_SN1, "RELIO|1|CHANGE|" BOARD_SN2, "RELIO|2|CREATE|" BOARD_SN2,
      "RELIO|3|CREATE|" BOARD_SN1},
     {},
     {"RELIO|1|CONNECTED|", "RELIO|1|CONNECTED|", "RELIO|2|CONNECTED|", "RELIO|3|DISCONNECTED|"}},
    {"OtherTypesAndActionsOnlyLogged",
     {{1, "SN1"}},
     {"SLAVE|1|CREATE|" BOARD_SN1, "RELIO|1|START|" BOARD_SN1, "relio|1|CREATE|" BOARD_SN1,
      "DIGITAL_INPUT|10|ON|"},
     {{"SN1", {}}},
     {}},
};

class Dispatcher : public TerminalTest, public testing::WithParamInterface<DispatchCase> {
 protected:
  void RunStep(const std::string& step) {
    if (step[0] != '!') {
      React(step);
      return;
    }
    std::istringstream words(step.substr(1));
    std::string verb, serial, arg1, arg2;
    words >> verb;
    if (verb == "plug") {
      int row = 0;
      words >> row >> serial;
      Sim().AddBoard(row, hidsim::Widen(serial));
      return;
    }
    if (verb == "unplug") {
      // Unplugged; the step ends once the board objects bound to it have seen their reading end.
      words >> serial;
      Sim().FindBoard(serial)->Unplug();
      ASSERT_TRUE(relio::test::WaitUntil([&] {
        for (const auto& [id, board] : terminal->Boards()) {
          if (board->GetIdentity().serial == serial && board->IsBound() && !board->IsGone()) return false;
        }
        return true;
      })) << step;
      return;
    }
    if (verb == "fail") {
      words >> arg1;
      Sim().FailNext(arg1 == "enumerate" ? hidsim::Operation::Enumerate : hidsim::Operation::Open);
      return;
    }
    if (verb == "tick") {
      // The timer's look after the boards, tick after tick until the events it should make came (at most
      // 20 ticks; one for "+0").
      std::string more;
      words >> more;
      expected += std::stoul(more.substr(1));
      for (int tick = 0; tick < 20; ++tick) {
        terminal->CheckBoards();
        if (link.Count() >= expected) break;
      }
      ASSERT_EQ(link.Count(), expected) << step;
      return;
    }
    if (verb != "wait") words >> serial;
    hidsim::Board* board = verb == "wait" ? nullptr : Sim().FindBoard(serial);
    if (verb == "input") {
      words >> arg1 >> arg2;
      board->SetInput(static_cast<uint8_t>(std::stoi(arg1)), arg2 == "1");
    } else if (verb == "state") {
      words >> arg1 >> arg2;
      board->InjectEvent({3, static_cast<uint8_t>(std::stoi(arg1)), static_cast<uint8_t>(std::stoi(arg2))});
    } else if (verb == "sensor") {
      words >> arg1 >> arg2;
      board->SetSensor(*hidsim::ParseSensorName(arg1), static_cast<uint32_t>(std::stoul(arg2)));
    } else if (verb == "reboot") {
      board->InjectEvent({9, 2});
    }
    std::string more;
    words >> more;
    expected += std::stoul(more.substr(1));
    ASSERT_TRUE(link.WaitForCount(expected)) << step;
  }

  std::size_t expected = 0;
};

TEST_P(Dispatcher, ReactsReportsAndEvents) {
  const DispatchCase& c = GetParam();
  relio::test::LogCapture log;
  for (const auto& [row, serial] : c.boards) Sim().AddBoard(row, hidsim::Widen(serial));
  for (const std::string& step : c.steps) {
    // "!wait +N" counts from before the step it waits on: an event of that step may already have come in.
    if (step.rfind("!wait", 0) != 0) expected = link.Count();
    RunStep(step);
    if (HasFatalFailure()) return;
  }
  terminal->OnDestroy();  // releases everything: the reports of the teardown count too
  for (const auto& [serial, reports] : c.reports) {
    hidsim::Board* board = Sim().FindBoard(serial);
    ASSERT_NE(board, nullptr) << serial;
    EXPECT_EQ(Commands(*board), reports) << serial;
  }
  EXPECT_EQ(link.Texts(), c.events);
  for (const std::string& line : c.logged) EXPECT_EQ(log.Count(line), 1) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, Dispatcher, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DispatchCase>& testCase) {
                           return testCase.param.name;
                         });

// The SDK with one board plugged in just after the first open that failed: between that open and
// whatever the runner does next.
class PlugAfterAFailedOpen final : public Dravo::IDravo {
 public:
  static Dravo::IDravo* Create(Dravo::ILogger* logger) {
    return new PlugAfterAFailedOpen(createDravo(logger));
  }

  void GetVersion(uint8_t* major, uint8_t* minor, uint8_t* patch) override {
    m_sdk->GetVersion(major, minor, patch);
  }
  unsigned StartDiscovery(Dravo::IDiscoveryHandler* handler) override {
    return m_sdk->StartDiscovery(handler);
  }
  unsigned StartDiscovery(Dravo::IAsyncOperationHandler* completion,
                          Dravo::IDiscoveryHandler* handler) override {
    return m_sdk->StartDiscovery(completion, handler);
  }
  Dravo::IDevice* createDevice(const char* manufacturer, const char* product, uint16_t release,
                               const char* serial) override {
    Dravo::IDevice* device = m_sdk->createDevice(manufacturer, product, release, serial);
    if (device == nullptr && !m_plugged) {
      m_plugged = true;
      hidsim::Simulator::Instance().AddBoard(1, L"SN1");
    }
    return device;
  }
  void destroy() override {
    m_sdk->destroy();
    delete this;
  }

 private:
  explicit PlugAfterAFailedOpen(Dravo::IDravo* sdk) : m_sdk(sdk) {}
  ~PlugAfterAFailedOpen() = default;
  Dravo::IDravo* const m_sdk;
  bool m_plugged = false;
};

// A board plugged in just after an open of it failed, as it was away, comes as a board that has just
// started: the runner looked for it before the open and saw it away. Opened by the timer, its output is
// told "OFF".
TEST_F(TerminalTest, BoardPluggedInAfterAFailedOpenComesAfresh) {
  terminal->OnDestroy();
  terminal = std::make_unique<CTerminal>(console, &link, &PlugAfterAFailedOpen::Create);
  terminal->OnInitialUpdate();
  ASSERT_TRUE(terminal->HasSdk());
  React("DIGITAL_OUTPUT|12|CREATE|parent_id<1>,chan<2>");
  React("RELIO|1|CREATE|" BOARD_SN1);
  ASSERT_EQ(link.Texts(), std::vector<std::string>{"RELIO|1|DISCONNECTED|"});
  for (int tick = 0; tick < 20 && link.Count() < 3; ++tick) terminal->CheckBoards();
  EXPECT_EQ(link.Texts(), (std::vector<std::string>{"RELIO|1|DISCONNECTED|", "DIGITAL_OUTPUT|12|OFF|",
                                                    "RELIO|1|CONNECTED|"}));
}

}  // namespace
}  // namespace runnertest
