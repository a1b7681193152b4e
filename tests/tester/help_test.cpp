// The help menu hands its two documents to the shell by bare name, and
// says so only when a document is missing from the current directory.
#include "pinout/pinout.h"
#include "tester/form_definition.h"
#include "window_fixture.h"

#include <gmock/gmock.h>

using namespace pinlamp;
using namespace pinlamp::testing;
using ::testing::ElementsAre;

namespace {

// Clicks the two help menu items and checks the shell call recorded by the virtual PC against the
// message boxes recorded by the host. The item table drives the tests for missing and present
// documents, and start() has to create the form before its member pointers can be applied. Further
// tests cover a document in the wrong directory, a timer tick during an open message, and the pin
// numbers in the control hints.
struct HelpItem {
    // A pointer to member lets the table exist before there is a form; each test applies it to its
    // own.
    TMenuItem TForm1::*item;
    const char *file;
    // The text as the host records it, with the kind of box in front.
    const char *missing;
};
const HelpItem kItems[] = {
    {&TForm1::LPT1, "LPThelp.mht", "ShowMessage Файл \"LPThelp.mht\" не найден!"},
    {&TForm1::DB25S1, "LPTpins.jpg", "ShowMessage Файл \"LPTpins.jpg\" не найден!"},
};

TEST_F(WindowTest, MissingDocumentIsNamedInAMessage)
{
    start();
    for (const HelpItem &help : kItems) {
        // Both records are emptied for each item, so the exact matches below see one click only.
        host.boxes.clear();
        pc.clearRecord();
        ((*form).*help.item).click();
        EXPECT_THAT(pc.calls(), ElementsAre(std::string("ShellExecuteA(") + help.file + ")"));
        EXPECT_THAT(host.boxes, ElementsAre(help.missing));
    }
}

TEST_F(WindowTest, PresentDocumentOpensWithoutAWordEvenWhenNothingCanShowIt)
{
    start();
    std::vector<std::string> opened;
    // The opener receives the full path in the current directory, although the form passes just
    // the bare name.
    pc.setOpener([&](const std::string &path) {
        opened.push_back(path);
        return true;
    });
    for (const HelpItem &help : kItems) {
        writeFile(help.file);
        ((*form).*help.item).click();
        ((*form).*help.item).click(); // every click asks anew
    }
    // Two items clicked twice give four openings: 0 and 1 are the help page, 2 and 3 the picture.
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0], (m_dir / "LPThelp.mht").string());
    EXPECT_EQ(opened[3], (m_dir / "LPTpins.jpg").string());

    // With no program associated the opening fails, but the file exists, so no box may appear.
    pc.setNoAssociation(true);
    form->LPT1.click();
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(WindowTest, DocumentBesideTheProgramButNotInTheCurrentDirectoryIsMissing)
{
    start();
    const auto beside = m_dir / "program";
    std::filesystem::create_directory(beside);
    writeFile((beside / "LPTpins.jpg").string());
    pc.setProgramPath((beside / "pinlamp").string());

    form->DB25S1.click();
    EXPECT_THAT(host.boxes, ElementsAre(kItems[1].missing));
}

TEST_F(WindowTest, TimerKeepsTickingBehindTheMissingFileMessage)
{
    start();
    // Runs while the message box is open, which puts a tick inside the click's handler.
    host.whileModal = [&] {
        // Clearing here drops the click's own record, leaving the tick's accesses to be counted.
        pc.clearRecord();
        form->Timer1Timer();
    };
    form->LPT1.click();
    EXPECT_EQ(pc.accesses().size(), 1u); // the status register of LPT1
}

// The form's hints name the pins of the same table the documents are drawn from.
TEST(PinTable, HintsOfTheFormNameTheLinesPins)
{
    const std::pair<const char *, const char *> lines[] = {
        {"Button1", "DATA 0"},        {"Button2", "DATA 1"},        {"Button3", "DATA 2"},
        {"Button4", "DATA 3"},        {"Button5", "DATA 4"},        {"Button6", "DATA 5"},
        {"Button7", "DATA 6"},        {"Button8", "DATA 7"},        {"ButtonStrobe", "Strobe"},
        {"ButtonAutoLF", "AutoLF"},   {"ButtonInit", "Init"},       {"ButtonSelectIn", "SelectIn"},
        {"LabelAck_name", "Ack"},     {"LabelBusy_name", "Busy"},   {"LabelPaperEnd_name", "PaperEnd"},
        {"LabelSelect_name", "Select"}, {"LabelError_name", "Error"}};
    for (const auto &[control, signal] : lines) {
        const auto pin = pinout::pinOf(signal);
        // The pin is optional and is dereferenced below, so an unknown signal must end the test
        // here.
        ASSERT_TRUE(pin) << signal;
        EXPECT_EQ(controlDefinition(control).hint, "Вывод " + std::to_string(*pin)) << control;
    }
}

} // namespace
