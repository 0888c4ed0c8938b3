// A user settings file with one line the program cannot read: it is never
// replaced (what it holds stays for whoever mends it), and the user is told
// once, with the file and the line, that settings are not being kept.
#include "EndToEnd.h"

#include "Util.h"

namespace {

using namespace endtoend;

class DamagedSettingsTest : public EndToEndTest {};

TEST_F(DamagedSettingsTest, AnUnreadableLineIsSaidOnceAndTheFileIsKept)
{
    const fs::path user = orvex::HiveFile(HKEY_CURRENT_USER);
    std::string content = orvex::testing::ReadAll(user);
    ASSERT_NE(content.find("Simulation Mode=dword:00000001"), std::string::npos) << content;
    content += "Poll Interval=dword:0000000Z\n";
    orvex::testing::WriteAll(user, content);

    presenter.ScriptAnswer(orvex::IDOK);
    ASSERT_TRUE(StartProgram());
    // The window's place and the recent files are what the program keeps
    // when it ends.
    CloseProgram();

    std::vector<std::string> said;
    for (const std::string& box : Boxes())
        if (box.find(user.string()) != std::string::npos)
            said.push_back(box);
    const int line = static_cast<int>(std::count(content.begin(), content.end(), '\n'));
    EXPECT_EQ(said, std::vector<std::string>{"The settings in " + user.string() + " cannot be saved: line " +
                                             std::to_string(line) +
                                             " cannot be read.\n\nChanged settings are not kept until the file is "
                                             "mended or removed."});
    EXPECT_EQ(orvex::testing::ReadAll(user), content);
}

} // namespace
