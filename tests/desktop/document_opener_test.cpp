// How the Linux window's shell finds a document it is asked for by bare
// name: the current directory first, then the installed program's data
// folder; the help page in its HTML form; ShellExecuteA's codes.
#include "desktop/document_opener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace pinlamp;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh temporary tree holding a current directory and an installed data folder.
// The working directory belongs to the whole process, so SetUp remembers the old one and TearDown
// puts it back.
class DocumentSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pinlamp-docs-XXXXXX").string();
        // mkdtemp writes the real name over the X's, so it needs the string's own writable buffer,
        // and `pattern` names the new folder afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "current");
        fs::create_directories(m_root / "share" / "pinlamp");
        m_previous = fs::current_path();
        fs::current_path(m_root / "current");
    }
    void TearDown() override
    {
        // Leave the tree before deleting it: the process would otherwise sit in a removed
        // directory, and the next SetUp could not read its current path.
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }

    fs::path current() const { return m_root / "current"; }
    fs::path data() const { return m_root / "share" / "pinlamp"; }
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // shell looks for it.
    static void put(const fs::path &path) { std::ofstream(path) << "document"; }

    // Asks the shell for `file`; the paths its opener was handed.
    std::intptr_t open(const char *file, fs::path dataFolder, bool openerTakesIt = true)
    {
        DesktopShell shell(
            [&](const std::string &path) {
                // Recorded before the answer is given, so a document the opener refuses is still
                // listed.
                opened.push_back(path);
                return openerTakesIt;
            },
            std::move(dataFolder));
        return shell.ShellExecuteA(0, nullptr, file, nullptr, nullptr, win32::SW_RESTORE);
    }

    // Grows over successive calls of open() within a test; a test that checks each call by itself
    // has to clear it first.
    std::vector<std::string> opened;

private:
    fs::path m_root;
    fs::path m_previous;
};

enum class Place { Current, Data, Nowhere };

struct SearchCase {
    const char *what;
    const char *asked;
    // What lies where before the shell is asked.
    std::vector<const char *> inCurrent;
    std::vector<const char *> inData;
    Place found;
    // The name expected to be opened, which differs from `asked` for the help page; not looked at
    // when `found` is Nowhere.
    const char *foundName;
};

const SearchCase kSearchCases[] = {
    {"the current directory comes first", "LPTpins.jpg", {"LPTpins.jpg"}, {"LPTpins.jpg"},
     Place::Current, "LPTpins.jpg"},
    {"then the installed data folder", "LPTpins.jpg", {}, {"LPTpins.jpg"}, Place::Data,
     "LPTpins.jpg"},
    {"nowhere is missing", "LPTpins.jpg", {"LPThelp.html"}, {"LPThelp.html"}, Place::Nowhere, ""},
    {"the help page opens as HTML", "LPThelp.mht", {}, {"LPThelp.html", "LPThelp.mht"},
     Place::Data, "LPThelp.html"},
    {"the help page as HTML in the current directory first", "LPThelp.mht", {"LPThelp.html"},
     {"LPThelp.html"}, Place::Current, "LPThelp.html"},
    {"a web archive alone is not the help page here", "LPThelp.mht", {"LPThelp.mht"}, {},
     Place::Nowhere, ""},
};

TEST_F(DocumentSearch, LooksInTheCurrentDirectoryThenInTheDataFolder)
{
    for (const SearchCase &c : kSearchCases) {
        SCOPED_TRACE(c.what);
        for (const char *name : c.inCurrent)
            put(current() / name);
        for (const char *name : c.inData)
            put(data() / name);
        // Without this the paths opened for earlier rows would fail the comparison of the whole
        // list below.
        opened.clear();

        const std::intptr_t result = open(c.asked, data());

        if (c.found == Place::Nowhere) {
            EXPECT_EQ(result, win32::ERROR_FILE_NOT_FOUND);
            EXPECT_TRUE(opened.empty());
        } else {
            // ShellExecute reports success as a value above 32; the values up to 32 are error
            // codes.
            EXPECT_GT(result, 32);
            const fs::path folder = c.found == Place::Current ? current() : data();
            // Comparing the whole list also proves that the opener was called just once, and with
            // the full path rather than the bare name.
            EXPECT_EQ(opened, std::vector<std::string>{(folder / c.foundName).string()});
        }
        // The rows share one tree. If the first row's LPTpins.jpg stayed in the current directory,
        // the second row would find it there instead of in the data folder.
        for (const char *name : c.inCurrent)
            fs::remove(current() / name);
        for (const char *name : c.inData)
            fs::remove(data() / name);
    }
}

TEST_F(DocumentSearch, WhatIsNotADocumentInTheCurrentDirectoryIsPassedOver)
{
    put(data() / "LPTpins.jpg");
    // A link an older package left, to a document it no longer installs, and
    // a folder by the document's name.
    fs::create_symlink(data() / "LPThelp.mht", current() / "LPThelp.html");
    // The name exists here, so a search that only asked whether it exists would stop at this
    // folder and never reach the data folder.
    fs::create_directory(current() / "LPTpins.jpg");
    put(data() / "LPThelp.html");

    EXPECT_GT(open("LPTpins.jpg", data()), 32);
    EXPECT_GT(open("LPThelp.mht", data()), 32);
    EXPECT_EQ(opened, (std::vector<std::string>{(data() / "LPTpins.jpg").string(),
                                                (data() / "LPThelp.html").string()}));
}

TEST_F(DocumentSearch, OnlyABareNameIsLookedFor)
{
    fs::create_directory(current() / "sub");
    put(current() / "sub" / "LPTpins.jpg");
    put(data() / "LPTpins.jpg");
    // Seen from the current directory, the first two paths lead to files that do exist, so their
    // refusal comes from the form of the name and not from a missing file.
    const char *const asked[] = {"sub/LPTpins.jpg", "../share/pinlamp/LPTpins.jpg", "", nullptr};
    for (const char *name : asked) {
        EXPECT_EQ(open(name, data()), win32::ERROR_FILE_NOT_FOUND) << (name ? name : "null");
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(DocumentSearch, ABuildTreeProgramLooksInTheCurrentDirectoryOnly)
{
    put(data() / "LPTpins.jpg");
    // An empty path means there is no data folder, which is also what installedDataFolder gives
    // for a program in a build tree.
    EXPECT_EQ(open("LPTpins.jpg", fs::path()), win32::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(opened.empty());
}

TEST_F(DocumentSearch, ADocumentNothingTakesHasNoAssociation)
{
    put(data() / "LPTpins.jpg");
    EXPECT_EQ(open("LPTpins.jpg", data(), false), win32::SE_ERR_NOASSOC);
    // The document was found and offered once, which sets this result apart from
    // ERROR_FILE_NOT_FOUND, where the opener is not called.
    EXPECT_EQ(opened.size(), 1u);

    DesktopShell withoutOpener({}, data());
    EXPECT_EQ(withoutOpener.ShellExecuteA(0, nullptr, "LPTpins.jpg", nullptr, nullptr,
                                          win32::SW_RESTORE),
              win32::SE_ERR_NOASSOC);
}

TEST(InstalledDataFolder, IsTheShareFolderBesideTheProgramsBinFolder)
{
    // Program path and expected folder. An absolute path whose last folder is `bin` has that
    // folder replaced by share/pinlamp, so /usr/local/bin/pinlamp gives /usr/local/share/pinlamp;
    // the other rows give an empty path.
    const std::pair<const char *, const char *> cases[] = {
        {"/usr/bin/pinlamp", "/usr/share/pinlamp"},
        {"/usr/local/bin/pinlamp", "/usr/local/share/pinlamp"},
        {"/opt/pinlamp/bin/pinlamp", "/opt/pinlamp/share/pinlamp"},
        {"/home/me/pinlamp/build/dev/src/pinlamp", ""}, // a build tree
        {"/usr/libexec/pinlamp/pinlamp-launch", ""},
        {"bin/pinlamp", ""}, // not where the program is
        {"", ""},
    };
    for (const auto &[program, folder] : cases)
        EXPECT_EQ(installedDataFolder(program), fs::path(folder)) << program;
}

} // namespace
