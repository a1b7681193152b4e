// The rules that every view of the window follows, carried out by the form:
// no tick after close, no close handler after the start-up error, and a
// failed close handler keeps the window open.
#include "window_fixture.h"

#include <gmock/gmock.h>

using namespace pinlamp;
using namespace pinlamp::testing;
using ::testing::HasSubstr;

namespace {

TEST_F(WindowTest, TimerTicksUntilTheWindowHasClosed)
{
    start();
    pc.clearRecord();
    form->Tick();
    EXPECT_FALSE(pc.accesses().empty());

    ASSERT_TRUE(form->Close());
    pc.clearRecord();
    form->Tick();
    EXPECT_TRUE(pc.accesses().empty());
}

TEST_F(WindowTest, AfterTheStartUpErrorClosingSkipsTheCloseHandler)
{
    pc.setDriverFileBesideProgram(false);
    writeConfig("Port: LPT1");
    start();
    ASSERT_TRUE(form->TerminateRequested());
    pc.clearRecord();

    EXPECT_TRUE(form->Close());
    EXPECT_EQ(form->CloseOnRequest(), "");
    EXPECT_FALSE(form->Closed()); // the close handler never ran
    EXPECT_TRUE(form->Connection); // released when the program ends
    EXPECT_EQ(config(), "Port: LPT1"); // not rewritten
    EXPECT_TRUE(pc.accesses().empty());
    EXPECT_EQ(host.boxes.size(), 1u); // only the start-up error
}

// Closing again would fail again, for ever: the box is shown once, then
// the window closes without the setting and says so.
TEST_F(WindowTest, AFailedSaveIsShownOnceAndTheWindowClosesWithoutTheSetting)
{
    start();
    std::filesystem::remove(kConfigFileName);
    std::filesystem::create_directory(kConfigFileName);

    EXPECT_TRUE(form->Close());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_THAT(host.boxes[0], HasSubstr("ShowException"));
    EXPECT_TRUE(form->Closed());
    EXPECT_THAT(form->CloseFailure(),
                ::testing::StartsWith("the port choice was not kept: cannot create "));
    EXPECT_THAT(form->CloseFailure(), ::testing::EndsWith("Config.txt: Is a directory"));
    EXPECT_EQ(pc.openHandles(), 0) << "the connection is let go as a close does";
    // The ports were put to idle before the save, and nothing ticks after.
    pc.clearRecord();
    form->Tick();
    EXPECT_TRUE(pc.accesses().empty());
    EXPECT_TRUE(form->Close());
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(kConfigFileName));
}

TEST_F(WindowTest, ClosedWindowRunsTheCloseHandlerOnce)
{
    start();
    ASSERT_TRUE(form->Close());
    std::filesystem::remove(kConfigFileName);
    pc.clearRecord();
    EXPECT_TRUE(form->Close());
    EXPECT_TRUE(pc.accesses().empty());
    EXPECT_FALSE(std::filesystem::exists(kConfigFileName));
}

} // namespace
