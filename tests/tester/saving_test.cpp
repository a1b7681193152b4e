// Saving the port choice: a save that fails leaves the old settings file
// as it was and says why; a symbolic link stays a link; reading stops
// after the characters that matter.
#include "window_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#ifndef _WIN32
#include "file_size_limit.h"

#include <sys/stat.h>
#endif

using namespace pinlamp;
using namespace pinlamp::testing;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

#ifndef _WIN32

std::vector<std::string> entries(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FailedSaveCase {
    const char *name;
    // Breaks the next save; returns what must stay readable afterwards
    // ("" when nothing can be read there any more).
    std::function<std::string(std::unique_ptr<FileSizeLimit> &)> arrange;
    const char *reason; // part of the box's text
    friend void PrintTo(const FailedSaveCase &c, std::ostream *os) { *os << c.name; }
};

class FailedSave : public WindowTest, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(FailedSave, KeepsTheOldFileAndSaysWhy)
{
    const FailedSaveCase &c = GetParam();
    writeConfig("Port: LPT1\r\n");
    start();
    form->LPT21.click();

    std::unique_ptr<FileSizeLimit> limit;
    const std::string kept = c.arrange(limit);
    EXPECT_TRUE(form->Close());
    limit.reset();

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_THAT(host.boxes[0], AllOf(HasSubstr("ShowException"), HasSubstr("\"Config.txt\""),
                                     HasSubstr(c.reason)));
    EXPECT_THAT(host.boxes[0], Not(HasSubstr("файл не найден")));
    EXPECT_TRUE(form->Closed());
    EXPECT_THAT(form->CloseFailure(), HasSubstr("the port choice was not kept: cannot "));
    if (!kept.empty()) {
        EXPECT_EQ(config(), kept);
        EXPECT_THAT(entries("."), ElementsAre("Config.txt")); // nothing left behind
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedSave,
    ::testing::Values(
        FailedSaveCase{"DiskFull",
                       [](std::unique_ptr<FileSizeLimit> &limit) {
                           limit = std::make_unique<FileSizeLimit>(4);
                           return std::string("Port: LPT1\r\n");
                       },
                       "превышен допустимый размер файла"},
        FailedSaveCase{"FolderInItsPlace",
                       [](std::unique_ptr<FileSizeLimit> &) {
                           std::filesystem::remove(kConfigFileName);
                           std::filesystem::create_directory(kConfigFileName);
                           return std::string();
                       },
                       "это папка, а не файл"},
        FailedSaveCase{"CurrentFolderDeleted",
                       [](std::unique_ptr<FileSizeLimit> &) {
                           std::filesystem::remove_all(std::filesystem::current_path());
                           return std::string();
                       },
                       "папки, в которой он лежит, больше нет"}),
    [](const auto &p) { return std::string(p.param.name); });

// A close asked for by a signal shows no box: it says in one line what
// failed, why, and the file's full path as it was when the window was
// created, also after its folder has gone.
TEST_F(WindowTest, CloseOnRequestThatCannotSaveSaysWhyWithTheFullPathAndShowsNoBox)
{
    start();
    const auto folder = std::filesystem::current_path();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(form->CloseOnRequest(),
              "the port choice was not saved: cannot create " +
                  (folder / kConfigFileName).string() + ": " + std::strerror(ENOENT));
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_FALSE(form->Closed());
}

TEST_F(WindowTest, CloseOnRequestSavesOnceLikeTheUsersClose)
{
    start();
    form->LPT21.click();
    EXPECT_EQ(form->CloseOnRequest(), "");
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(config(), "Port: LPT2\r\n");
    std::filesystem::remove(kConfigFileName);
    EXPECT_EQ(form->CloseOnRequest(), ""); // closed already: not saved again
    EXPECT_FALSE(std::filesystem::exists(kConfigFileName));
}

// A signal while the close's error box is open: the close under way is the
// only one, so nothing is saved a second time and its failure is said once.
TEST_F(WindowTest, ARequestToCloseWhileTheCloseErrorIsShownSavesNothingMore)
{
    start();
    std::filesystem::remove(kConfigFileName);
    std::filesystem::create_directory(kConfigFileName);
    std::string requested = "never asked";
    host.whileModal = [&] {
        // A second save would now succeed, and show itself.
        std::filesystem::remove(kConfigFileName);
        requested = form->CloseOnRequest();
    };
    EXPECT_TRUE(form->Close());
    EXPECT_EQ(requested, "");
    EXPECT_FALSE(std::filesystem::exists(kConfigFileName));
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_THAT(form->CloseFailure(), HasSubstr("the port choice was not kept: cannot "));
    EXPECT_TRUE(form->Closed());
}

TEST_F(WindowTest, SettingsFileThatIsALinkStaysALinkAndItsTargetIsRewritten)
{
    std::filesystem::create_directory("real");
    writeFile("real/settings.txt", "Port: LPT1\r\n");
    chmod("real/settings.txt", 0640);
    std::filesystem::create_symlink("real/settings.txt", kConfigFileName);
    start();
    form->LPT21.click();
    ASSERT_TRUE(form->Close());

    EXPECT_TRUE(std::filesystem::is_symlink(kConfigFileName));
    EXPECT_EQ(std::filesystem::read_symlink(kConfigFileName), "real/settings.txt");
    EXPECT_EQ(config(), "Port: LPT2\r\n");
    EXPECT_THAT(entries("real"), ElementsAre("settings.txt"));
    EXPECT_THAT(entries("."), ElementsAre("Config.txt", "real"));
    struct stat info{};
    ASSERT_EQ(stat("real/settings.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Someone plants Config.txt as a link in a folder where the program runs
// (as root, say), or a link on the way that the user's own Config.txt
// leads through: neither that link nor a dangling one is followed, the
// links and their targets stay as they are, and the user is told why.
TEST_F(WindowTest, AnotherUsersLinkIsNeverFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can only be made as root";
    constexpr uid_t kOtherUser = 65534;
    std::filesystem::create_directory("victim");
    struct Case {
        const char *target; // of Config.txt
        const char *planted; // the link that another user makes
    };
    for (const Case c : {Case{"victim/file", kConfigFileName}, Case{"victim/not-yet", kConfigFileName},
                         Case{"planted/file", "planted"}}) {
        SCOPED_TRACE(c.target);
        std::filesystem::remove(kConfigFileName);
        std::filesystem::remove("planted");
        writeFile("victim/file", "precious\n");
        std::filesystem::create_symlink(c.target, kConfigFileName);
        std::filesystem::create_symlink("victim", "planted");
        ASSERT_EQ(lchown(c.planted, kOtherUser, kOtherUser), 0);
        host.boxes.clear();
        form.reset();
        start();
        form->LPT21.click();
        EXPECT_TRUE(form->Close());
        ASSERT_FALSE(host.boxes.empty());
        EXPECT_THAT(host.boxes.back(), HasSubstr("ссылка, принадлежащая другому пользователю"));
        EXPECT_THAT(form->CloseFailure(), HasSubstr("cannot follow another user's link "));
        EXPECT_EQ(std::filesystem::read_symlink(kConfigFileName), c.target);
        EXPECT_EQ(std::filesystem::read_symlink("planted"), "victim");
        EXPECT_EQ((std::string{std::istreambuf_iterator<char>(std::ifstream("victim/file").rdbuf()), {}}),
                  "precious\n");
        EXPECT_THAT(entries("victim"), ElementsAre("file"));
    }
}

// How many bytes this process has read from files so far.
long long bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

TEST_F(WindowTest, HugeFirstLineIsReadOnlyAsFarAsItMatters)
{
    {
        std::ofstream out(kConfigFileName, std::ios::binary);
        out << "Port: LPT2";
    }
    std::filesystem::resize_file(kConfigFileName, 64u << 20); // a sparse line of NULs
    const long long before = bytesRead();
    ASSERT_GE(before, 0);
    TextFile file;
    file.assign(kConfigFileName);
    file.reset();
    EXPECT_EQ(file.readLine(kPortSettingLength), "Port: LPT2");
    file.close();
    EXPECT_LT(bytesRead() - before, 1 << 20);
}

#endif

} // namespace
