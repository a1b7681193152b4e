// The trace on a form: its menu item, the form's connection shared with the
// sampling thread, and the model that turns samples into what a view paints
// and saves.
#include "lptio/shared_connection.h"
#include "tester/trace/trace_model.h"
#include "tester/trace/trace_record.h"

#include "signal_mask.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "file_size_limit.h"

#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace pinlamp;
using namespace pinlamp::testing;
using pinlamp::trace::Sample;
using pinlamp::trace::TraceModel;

namespace {

// Time to let the sampling thread work, in bounded steps.
template <typename Condition> bool waitFor(Condition done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A connection that fails the test when two threads are in it at once.
class OneAtATime : public LptConnection {
public:
    bool Ready() const override { return true; }
    std::uint8_t ReadPort(std::uint8_t, std::uint8_t) override
    {
        enter();
        return 0;
    }
    bool WritePort(std::uint8_t, std::uint8_t, std::uint8_t) override
    {
        enter();
        return true;
    }
    std::uint32_t CreateError() const override { return 0; }
    std::atomic<int> overlaps{0};
    std::atomic<long> calls{0};

private:
    void enter()
    {
        if (m_inside.exchange(true))
            ++overlaps;
        ++calls;
        // Long enough for another thread to walk in, were it let.
        for (int i = 0; i < 3; ++i)
            std::this_thread::yield();
        m_inside = false;
    }
    std::atomic<bool> m_inside{false};
};

Sample dataSample(std::int64_t micros, std::uint8_t data)
{
    Sample sample;
    sample.micros = micros;
    sample.data = data;
    sample.status = maskOf("Busy"); // Busy's pin low, like the rest
    sample.control = maskOf("Strobe") | maskOf("AutoLF") | maskOf("SelectIn"); // those pins low
    return sample;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(SharedConnection, TheWindowAndTheSamplerNeverMeetInTheConnection)
{
    auto owned = std::make_unique<OneAtATime>();
    OneAtATime &inner = *owned;
    SharedConnection shared(std::move(owned));
    const std::shared_ptr<PortGate> gate = shared.gate();
    std::atomic<bool> stop{false};
    std::thread sampler([&] {
        while (!stop)
            gate->visit([](LptConnection &c) { c.ReadPort(LPT_378, REG_STATUS); });
    });
    for (int i = 0; i < 20'000; ++i) {
        shared.WritePort(LPT_378, REG_DATA, 1);
        shared.ReadPort(LPT_378, REG_STATUS);
    }
    stop = true;
    sampler.join();
    EXPECT_EQ(inner.overlaps.load(), 0);
    // The window was not starved: all its calls went through.
    EXPECT_GE(inner.calls.load(), 40'000);
}

TEST(SharedConnection, AGateOutlivesItsConnectionAndThenReachesNothing)
{
    std::shared_ptr<PortGate> gate;
    {
        SharedConnection shared(std::make_unique<OneAtATime>());
        gate = shared.gate();
        EXPECT_TRUE(gate->visit([](LptConnection &) {}));
    }
    bool reached = false;
    EXPECT_FALSE(gate->visit([&](LptConnection &) { reached = true; }));
    EXPECT_FALSE(reached);
}

TEST_F(WindowTest, TheMenuBarsLastItemAsksTheHostForTheTrace)
{
    start();
    EXPECT_EQ(form->Trace1.caption(), "Осциллограмма");
    form->Trace1.click();
    form->Trace1.click();
    EXPECT_EQ(host.traceRequests, 2);
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(WindowTest, TheTraceSamplesTheSelectedPortUntilTheFormLetsItGo)
{
    pc.setRecording(false);
    start();
    TraceModel model;
    model.start(form->portGate(), selectedAdapter(), trace::Rate::Hz10k);
    ASSERT_TRUE(model.sampling());
    // DATA 0 through the form's button: the trace sees it high.
    form->Button1.click();
    const auto dataZeroHigh = [&] {
        model.collect();
        return !model.history().empty() &&
               (model.history().levelsAt(model.history().latestMicros()) & 1);
    };
    EXPECT_TRUE(waitFor(dataZeroHigh));
    // The form's ticks go on beside the thread.
    for (int i = 0; i < 50; ++i)
        form->Tick();
    EXPECT_EQ(form->Label1.caption(), "High");
    // FormClose releases the connection: the thread finds the port gone
    // and ends, and the window says so.
    ASSERT_TRUE(form->Close());
    EXPECT_TRUE(waitFor([&] { return !model.sampling() || model.statusText().find("недоступен") != std::string::npos; }));
    model.stop();
    EXPECT_FALSE(model.sampling());
    EXPECT_NE(model.statusText().find("Порт недоступен"), std::string::npos);
}

// Only the columns that changed are to be painted again.
TEST(TraceModel, RefreshSaysWhichColumnsChanged)
{
    TraceModel model;
    model.setSpanSeconds(1);
    // Samples every 1 ms for 3 s, DATA 0 low, then one pulse.
    for (std::int64_t t = 0; t <= 3'000'000; t += 1000)
        model.addSample(dataSample(t, 0));
    model.togglePause(); // a still picture, at 3 s
    model.refresh(100);
    EXPECT_TRUE(model.dirty(0).any()) << "the first picture is all new";
    model.refresh(100);
    for (std::size_t line = 0; line < trace::kLineCount; ++line)
        EXPECT_FALSE(model.dirty(line).any()) << line;
    model.togglePause();
    // A pulse from 3.0405 s to 3.0415 s, and 3.1 s of samples.
    for (std::int64_t t = 3'000'500; t <= 3'100'000; t += 500)
        model.addSample(dataSample(t, t >= 3'040'500 && t < 3'041'500 ? 1 : 0));
    model.togglePause();
    model.refresh(100);
    // The picture moved by 0.1 s, 10 columns: DATA 0's pulse is new, the
    // flat lines are the same columns as before.
    const trace::Dirty dirty = model.dirty(0);
    ASSERT_TRUE(dirty.any());
    EXPECT_EQ(dirty.first, 94u);
    EXPECT_EQ(dirty.last, 94u);
    EXPECT_FALSE(model.dirty(1).any());
    // Another width: everything is painted again.
    model.refresh(120);
    EXPECT_TRUE(model.dirty(1).any());
    EXPECT_EQ(model.dirty(1).first, 0u);
    EXPECT_EQ(model.dirty(1).last, 119u);
}

TEST(TraceModel, CursorsReadTheTimeBetweenThemAndItsReciprocal)
{
    TraceModel model;
    model.setSpanSeconds(1);
    for (std::int64_t t = 0; t <= 1'000'000; t += 10)
        model.addSample(dataSample(t, 0));
    model.togglePause();
    model.refresh(1000);
    EXPECT_EQ(model.cursorText(), "Курсоры: левая и правая кнопки мыши");
    model.setCursor(0, 100);
    model.setCursor(1, 300);
    const auto reading = model.cursorReading();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->micros, 200'000);
    // A cursor stands on a column of 1 ms: no finer than that.
    EXPECT_EQ(reading->resolutionMicros, 1000);
    EXPECT_EQ(model.cursorText(), "Δt = 200,00 мс, 1/Δt = 5,00 Гц (разрешение 1,000 мс)");
    EXPECT_EQ(model.cursorColumn(0), 100u);
    EXPECT_EQ(model.cursorColumn(1), 300u);
}

// A band's count agrees with its number, as Russian counts: 1 and 21 take
// one form, 2 to 4 and 22 to 24 another, 5 to 20 and the teens a third.
TEST(TraceModel, ABandsCountTakesTheWordItsNumberAsks)
{
    const std::pair<std::uint64_t, const char *> cases[] = {
        {0, "0 фронтов"},    {1, "1 фронт"},       {2, "2 фронта"},     {4, "4 фронта"},
        {5, "5 фронтов"},    {11, "11 фронтов"},   {12, "12 фронтов"},  {14, "14 фронтов"},
        {21, "21 фронт"},    {22, "22 фронта"},    {111, "111 фронтов"}, {112, "112 фронтов"},
        {1001, "1001 фронт"}, {1024, "1024 фронта"}, {4096, "4096 фронтов"},
    };
    for (const auto &[edges, caption] : cases)
        EXPECT_EQ(trace::edgeCountCaption(edges), caption) << edges;
}

// The trigger's places read as the whole percentages they are.
TEST(TraceModel, TheTriggersPlacesReadAsWholePercentages)
{
    std::vector<std::string> captions;
    for (const double position : trace::kTriggerPositions)
        captions.push_back(trace::positionCaption(position));
    EXPECT_EQ(captions, (std::vector<std::string>{"10 %", "25 %", "50 %", "75 %", "90 %"}));
}

// The record is the tool's: wires by pin, times from the span's start, the
// end stamped, and only real changes.
TEST_F(WindowTest, TheSpanIsSavedAsTheToolsVcd)
{
    TraceModel model;
    model.setSpanSeconds(1);
    // DATA 0 (trace row 0) rises at 1.25 s and falls at 1.5 s; Ack (row 12)
    // rises at 1.75 s.
    for (std::int64_t t = 0; t <= 2'000'000; t += 250'000) {
        Sample sample = dataSample(t, t >= 1'250'000 && t < 1'500'000 ? 1 : 0);
        if (t >= 1'750'000)
            sample.status |= maskOf("Ack");
        model.addSample(sample);
    }
    model.togglePause();
    model.refresh(100);
    ASSERT_EQ(model.saveVcd("span.vcd"), "");
    const std::string vcd = fileText("span.vcd");
    EXPECT_EQ(vcd.rfind("$version pinlamp-cli $end\n$timescale 1 us $end\n$scope module trace $end\n", 0), 0u) << vcd;
    // Pin order: strobe is the first wire (A), d0 the second (B), ack the
    // tenth (J).
    EXPECT_NE(vcd.find("$var wire 1 A strobe $end\n$var wire 1 B d0 $end\n"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 1 J ack $end\n"), std::string::npos);
    EXPECT_NE(vcd.find("#250000\n1B\n#500000\n0B\n#750000\n1J\n#1000000\n"), std::string::npos)
        << vcd;
}

// A trace opened a moment ago records from its first sample: the span's
// earlier part was never sampled, and is not made up.
TEST_F(WindowTest, ASaveBeforeAWholeSpanStartsAtTheFirstSample)
{
    TraceModel model;
    model.setSpanSeconds(2);
    // Sampled from 0.5 s to 1 s, DATA 0 high throughout, Ack rising at 0.75 s.
    for (std::int64_t t = 500'000; t <= 1'000'000; t += 250'000) {
        Sample sample = dataSample(t, 1);
        if (t >= 750'000)
            sample.status |= maskOf("Ack");
        model.addSample(sample);
    }
    model.togglePause();
    model.refresh(100);
    // Of the 2 s shown, only the last half second is known.
    EXPECT_FALSE(model.columns(0)[73].known);
    EXPECT_TRUE(model.columns(0)[75].known);
    ASSERT_EQ(model.saveVcd("short.vcd"), "");
    const std::string vcd = fileText("short.vcd");
    // Time 0 is the first sample, with DATA 0 (B) high from there; the
    // record ends half a second later.
    EXPECT_NE(vcd.find("#0\n$dumpvars\n0A\n1B\n"), std::string::npos) << vcd;
    EXPECT_NE(vcd.find("#250000\n1J\n#500000\n"), std::string::npos) << vcd;
    EXPECT_EQ(vcd.find("#1000000"), std::string::npos) << vcd;
    EXPECT_EQ(vcd.find("#1500000"), std::string::npos) << vcd;
}

// What the sampling missed is on a wire of its own in the saved record,
// between the changes, and a span open at the end stays 1 to the end.
TEST_F(WindowTest, TheSavedRecordMarksWhatWasNotSeen)
{
    struct Row {
        std::vector<std::pair<std::int64_t, std::int64_t>> unseen;
        const char *expected;
    };
    const Row rows[] = {
        {{}, "#5\n1B\n#10\n"},
        {{{2, 4}}, "#2\n1R\n#4\n0R\n#5\n1B\n#10\n"},
        {{{5, 7}}, "#5\n1R\n1B\n#7\n0R\n#10\n"},
        {{{3, 6}, {8, 10}}, "#3\n1R\n#5\n1B\n#6\n0R\n#8\n1R\n#10\n"},
    };
    for (const Row &row : rows) {
        ASSERT_EQ(trace::writeVcd("seen.vcd", 0, {{5, 1}}, 0, 10, row.unseen), "");
        const std::string vcd = fileText("seen.vcd");
        EXPECT_NE(vcd.find("$var wire 1 R unseen $end"), std::string::npos) << vcd;
        EXPECT_NE(vcd.find(std::string("$end\n") + row.expected), std::string::npos)
            << row.expected << "\n" << vcd;
    }
}

TEST_F(WindowTest, ASaveThatFailsSaysWhyAndKeepsTheFileThatWasThere)
{
    writeFile("kept.vcd", "old");
    const std::string error = trace::writeVcd("no-folder/new.vcd", 0, {}, 0, 10);
    EXPECT_NE(error.find("no-folder/new.vcd"), std::string::npos) << error;
#ifndef _WIN32
    {
        // The disk fills while the record is written over the old file:
        // the old file stays as it was, and nothing is left beside it.
        FileSizeLimit full(16);
        const std::string failed = trace::writeVcd("kept.vcd", 0, {{5, 1}}, 0, 10);
        EXPECT_EQ(failed.rfind("не удалось записать kept.vcd: ", 0), 0u) << failed;
    }
    EXPECT_EQ(fileText("kept.vcd"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
#endif
    EXPECT_EQ(trace::writeVcd("kept.vcd", 0, {{5, 1}}, 0, 10), "");
    EXPECT_NE(fileText("kept.vcd").find("#5\n1B\n#10\n"), std::string::npos);
#ifndef _WIN32
    // A pipe would hold the window until something read it (Windows has no
    // named pipe among its files).
    ASSERT_EQ(mkfifo("pipe.vcd", 0600), 0);
    EXPECT_EQ(trace::writeVcd("pipe.vcd", 0, {}, 0, 10),
              "не удалось записать pipe.vcd: это не обычный файл");
#endif
    EXPECT_NE(trace::writeVcd(".", 0, {}, 0, 10), "");
    TraceModel empty;
    EXPECT_EQ(empty.saveVcd("empty.vcd"), "нет выборок для записи");
    EXPECT_FALSE(std::filesystem::exists("empty.vcd"));
}
