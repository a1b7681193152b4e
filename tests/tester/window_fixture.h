#pragma once

#include "homes/virtual/virtual_pc.h"
#include "tester/lpt.h"
#include "window_globals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pinlamp::testing {

// Answers the window's boxes and records them; `whileModal` runs inside a
// box, where the window's timer goes on ticking.
struct RecordingHost : FormHost {
    void MessageBox(const std::string &text, const std::string &caption) override
    {
        boxes.push_back("MessageBox[" + caption + "] " + text);
        if (whileModal)
            whileModal();
    }
    void ShowMessage(const std::string &text) override
    {
        boxes.push_back("ShowMessage " + text);
        if (whileModal)
            whileModal();
    }
    void ShowException(const std::string &text) override
    {
        boxes.push_back("ShowException " + text);
        if (whileModal)
            whileModal();
    }
    void Terminate() override { ++terminateRequests; }
    WindowHandle Handle() override { return 0x1234; }
    void ShowTrace() override { ++traceRequests; }

    std::vector<std::string> boxes;
    int terminateRequests = 0;
    int traceRequests = 0;
    std::function<void()> whileModal;
};

// A fresh current directory, the virtual PC of `pinlamp --virtual`, and the
// window-wide variables at their values at load.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        m_dir = freshDirectory();
        ASSERT_FALSE(m_dir.empty());
        std::filesystem::current_path(m_dir);

        resetWindowGlobals();
        virtualpc::VirtualPc::configureDemo(pc);
    }

    void TearDown() override
    {
        form.reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
    }

    void start()
    {
        form = std::make_unique<TForm1>(pc, pc, host);
        form->Create();
    }

    // A new, empty directory of our own under the system's temporary one.
    static std::filesystem::path freshDirectory()
    {
        std::random_device seed;
        std::mt19937_64 random(seed());
        std::error_code error;
        const auto parent = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && !error; ++attempt) {
            const auto candidate = parent / ("pinlamp-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, error))
                return candidate;
        }
        return {};
    }

    static void writeConfig(const std::string &bytes)
    {
        std::ofstream(kConfigFileName, std::ios::binary) << bytes;
    }

    static void writeFile(const std::string &path, const std::string &bytes = "x")
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string config()
    {
        std::ifstream in(kConfigFileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The register writes since the window's creation began, without those
    // of the connection's presence test (four to each of the three adapters).
    std::vector<virtualpc::RegisterAccess> writesAfterProbe() const
    {
        auto all = pc.writes();
        return {all.begin() + std::min<std::size_t>(12, all.size()), all.end()};
    }

    std::vector<TLabel *> indicators() const
    {
        TForm1 &f = *form;
        return {&f.Label1,     &f.Label2,      &f.Label3,        &f.Label4,       &f.Label5,
                &f.Label6,     &f.Label7,      &f.Label8,        &f.LabelStrobe,  &f.LabelAutoLF,
                &f.LabelInit,  &f.LabelSelectIn, &f.LabelAck,    &f.LabelBusy,    &f.LabelPaperEnd,
                &f.LabelSelect, &f.LabelError};
    }

    std::filesystem::path m_previous;
    std::filesystem::path m_dir;
    virtualpc::VirtualPc pc;
    RecordingHost host;
    std::unique_ptr<TForm1> form;
};

inline virtualpc::RegisterAccess W(std::uint16_t address, std::uint8_t value)
{
    return {true, address, value};
}

} // namespace pinlamp::testing
