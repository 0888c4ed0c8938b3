// Every reader that takes a path, fed what is no file of its kind: each
// answers a refusal, in bounded time and memory, and leaves the path as it
// was.
#include "AOIList.h"
#include "CMNTiffFile.h"
#include "CalibrationFile.h"
#include "KVR2FileManager.h"
#include "Registry.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a reader opens it.
void WriteAll(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                               static_cast<std::streamsize>(b.size()));
}

// A reader under test: where its file lies, how the system writes a good
// one there, and whether it accepts what lies there now (with the reason
// when it does not).
struct Reader {
    const char* name;
    std::function<fs::path()> path;
    // An ASSERT inside one of these functions leaves only that function, not the test. The tests
    // call accepts on the good file as well, which catches a failed write.
    std::function<void(const fs::path&)> writeGood;
    std::function<bool(const fs::path&, std::string& reason)> accepts;
};

class BadInputTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        // Fills m_calibration, which the calibration reader's path and functions use, so it must
        // come before they are called.
        ASSERT_TRUE(GetSystemFolder(11, m_calibration, true));
        // A FIFO no reader may wait on: alarm ends a hung test.
        ::alarm(120);
    }
    // Cancels the alarm, which would otherwise go on counting and could end a later test in the
    // same process.
    void TearDown() override { ::alarm(0); }

    // Builds the table of readers. Several of the functions capture the fixture, so the table must
    // not outlive the test.
    std::vector<Reader> Readers()
    {
        return {
            {"document", [this] { return Base() / "run.kvr"; },
             [](const fs::path& p) {
                 KVR2FileManager doc;
                 doc.GetHeader().SetDefaults();
                 const uint16_t wells[] = {1, 2};
                 doc.InitAcqDataWellNumberArray(wells, 2, 34);
                 // Two frames of two wells, each record with a value of its own: 1 and 2 in the
                 // first frame, 101 and 102 in the second.
                 for (int frame = 0; frame < 2; ++frame)
                     for (uint16_t w : wells) {
                         KVR2WellRecord r{};
                         r.header[0] = w;
                         r.data[3] = static_cast<uint16_t>(frame * 100 + w);
                         doc.SetAcqDataWellRecord(&r, frame, w, 34);
                     }
                 ASSERT_EQ(doc.SaveToFile(p.c_str(), false), 0);
             },
             [](const fs::path& p, std::string& reason) {
                 KVR2FileManager doc;
                 const int r = doc.ReadFromFile(p.c_str(), false);
                 reason = "code " + std::to_string(r);
                 return r == 0;
             }},
            {"TIFF", [this] { return Base() / "frame.tif"; },
             [](const fs::path& p) {
                 const uint16_t pixels[] = {1, 2, 3, 4, 5, 6};
                 CMNTiffFile tiff;
                 ASSERT_TRUE(tiff.WriteImage16(p, pixels, 2, 3));
             },
             [](const fs::path& p, std::string& reason) {
                 CMNTiffFile tiff;
                 std::vector<uint16_t> pixels(6);
                 // Both steps must succeed, so a file that opens but lacks its pixels counts as
                 // refused. The buffer holds the 2 x 3 image that writeGood stores.
                 const bool ok = tiff.Open(p) && tiff.ReadPixels16(pixels);
                 reason = tiff.GetLastErrorText();
                 return ok;
             }},
            {"mask", [this] { return Base() / "filter A.aoi"; },
             [](const fs::path& p) {
                 PlateMask mask;
                 // The two regions have four pixels each, with first coordinates 10 to 13 and 30
                 // to 33, so they share none.
                 for (int w = 0; w < 2; ++w) {
                     auto aoi = std::make_unique<CMNImageAOI>(8);
                     for (int i = 0; i < 4; ++i)
                         aoi->AddPixel(10 + w * 20 + i, 10 + i);
                     mask.AddTail(std::move(aoi));
                 }
                 ASSERT_TRUE(WriteMaskFile(p, mask));
             },
             [](const fs::path& p, std::string& reason) {
                 std::unique_ptr<PlateMask> mask;
                 MaskError error = MaskError::None;
                 const bool ok = ReadMaskFile(p, mask, &error);
                 reason = MaskErrorText(error);
                 return ok;
             }},
            {"calibration", [this] { return fs::path(m_calibration) / "Calibration.bin"; },
             [this](const fs::path&) {
                 // Saving takes the folder and not the path, so the path given above must name the
                 // file this call writes there. The same 24 values serve as all eight arrays.
                 std::vector<float> v(24, 1.5f);
                 ASSERT_TRUE(SaveBackgroundCalibration(m_calibration, 24, v.data(), v.data(), v.data(), v.data(),
                                                       v.data(), v.data(), v.data(), v.data()));
             },
             [this](const fs::path&, std::string& reason) {
                 std::vector<float> v(24);
                 orvex::RecordingPresenter presenter;
                 // Message boxes raised while reading go to the recorder, and the first one's text
                 // becomes the reason. When none is raised, a fixed text stands in.
                 orvex::ScopedPresenter scope(presenter);
                 const bool ok = ReadBackgroundWellData(m_calibration, 24, v.data());
                 const auto boxes = presenter.MessageBoxes();
                 reason = boxes.empty() ? "a short or missing file" : boxes.front().text;
                 return ok;
             }},
            {"settings hive", [this] { return ConfigDir() / "user.ini"; },
             [](const fs::path&) { ASSERT_EQ(SetValue(7), ERROR_SUCCESS); },
             [](const fs::path&, std::string& reason) {
                 // The hive is reached through the registry calls, not through the path. A key
                 // that does not open, a value that is missing and a value other than 7 all count
                 // as a refusal.
                 HKEY key = nullptr;
                 DWORD value = 0, size = 4, type = 0;
                 LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, kKey, KEY_READ, &key);
                 if (rc == ERROR_SUCCESS) {
                     rc = RegQueryValueExA(key, "Value", &type, reinterpret_cast<BYTE*>(&value), &size);
                     RegCloseKey(key);
                 }
                 reason = "code " + std::to_string(rc);
                 return rc == ERROR_SUCCESS && value == 7;
             }},
        };
    }

    static constexpr const char* kKey = "Software\\Tarvell\\TVQ Orvex K4Q\\Bad Input";
    // Creates the key if needed and returns the first error code met; once opened, the key is
    // closed whether or not the write succeeds.
    static LONG SetValue(DWORD value)
    {
        HKEY key = nullptr;
        LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key);
        if (rc != ERROR_SUCCESS)
            return rc;
        rc = RegSetValueExA(key, "Value", REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        RegCloseKey(key);
        return rc;
    }

    CString m_calibration;
};

// What lies at a reader's path, before and after: its type and bytes.
struct Snapshot {
    // Stays 0 when nothing lies at the path or lstat fails.
    mode_t type = 0;
    Bytes bytes;
    bool operator==(const Snapshot&) const = default;
};
// lstat looks at a link itself, so the /dev/zero and loop cases are compared as links. Bytes are
// read from regular files only: reading a FIFO could block, and /dev/zero never ends.
Snapshot Take(const fs::path& p)
{
    struct stat st {};
    Snapshot s;
    if (::lstat(p.c_str(), &st) == 0)
        s.type = st.st_mode & S_IFMT;
    if (S_ISREG(s.type))
        s.bytes = ReadAll(p);
    return s;
}

// Removes a file, a folder with its contents, or a link without touching its target. Errors go to
// ec and are dropped, so a path that is already gone does no harm.
void Clear(const fs::path& p)
{
    std::error_code ec;
    fs::remove_all(p, ec);
}

TEST_F(BadInputTest, EveryReaderRefusesWhatIsNoFileOfItsKind)
{
    struct Case {
        const char* what;
        // Puts the bad input at the path, which has just been cleared; good holds the bytes of the
        // valid file for cases that need its length.
        std::function<void(const fs::path&, const Bytes& good)> make;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& p, const Bytes&) { fs::create_directory(p); }},
        {"a FIFO", [](const fs::path& p, const Bytes&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"/dev/zero", [](const fs::path& p, const Bytes&) { fs::create_symlink("/dev/zero", p); }},
        {"a symbolic-link loop", [](const fs::path& p, const Bytes&) {
             // The two links point at each other, so following either never reaches a file. The
             // second lies beside the path, which is why the test clears ".other" separately.
             fs::create_symlink(p.string() + ".other", p);
             fs::create_symlink(p, p.string() + ".other");
         }},
        {"an empty file", [](const fs::path& p, const Bytes&) { WriteAll(p, {}); }},
        {"random bytes of the right length", [](const fs::path& p, const Bytes& good) {
             // The fixed seed gives the same bytes on each run. Their number equals the good
             // file's, so a check of the length alone cannot refuse them.
             std::mt19937 random(22);
             Bytes b(good.size());
             for (uint8_t& c : b)
                 c = static_cast<uint8_t>(random());
             WriteAll(p, b);
         }},
    };
    for (const Reader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        const fs::path path = reader.path();
        reader.writeGood(path);
        // Kept in memory because the file itself is removed before the first case; the cuts below
        // are made from this copy.
        const Bytes good = ReadAll(path);
        std::string reason;
        // Without this check a reader that refuses everything would pass all the cases below.
        ASSERT_TRUE(reader.accepts(path, reason)) << "the system's own file: " << reason;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Clear(path);
            c.make(path, good);
            // Taken after the bad input is made and before the reader runs, so a difference
            // afterwards comes from the read.
            const Snapshot before = Take(path);
            reason.clear();
            EXPECT_FALSE(reader.accepts(path, reason));
            EXPECT_FALSE(reason.empty()) << "a refusal names its reason";
            EXPECT_EQ(Take(path), before) << "the reader changed what it read";
            Clear(path.string() + ".other");
        }
        // Cut anywhere, the system's own file is refused: each keeps a part
        // it cannot do without at its end.
        for (size_t n = 0; n < good.size(); ++n) {
            Clear(path);
            WriteAll(path, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
            // A document's 1024-byte header alone is a whole document, one
            // without chunks: cut right after it, nothing tells it was cut.
            const bool whole = std::string_view(reader.name) == "document" && n == 1024;
            // Acceptance must match whole: false for each cut except the document's at 1024 bytes.
            // The failure is not fatal, so one run lists all the wrong lengths.
            if (reader.accepts(path, reason) != whole)
                ADD_FAILURE() << "cut at " << n << " of " << good.size() << (whole ? " refused" : " accepted");
            // The reader must not have extended, shortened or replaced the cut file.
            ASSERT_EQ(ReadAll(path).size(), n);
        }
        Clear(path);
    }
}

// Root reads a file whatever its mode: there the readers run as another
// user, in a child process.
TEST_F(BadInputTest, AnUnreadableFileIsRefused)
{
    const bool root = ::geteuid() == 0;
    if (root) {
        // Lets other users pass through the folder without listing it. Otherwise the child could
        // be stopped by the folder and not by the mode of a file in it.
        ASSERT_EQ(::chmod(Base().c_str(), 0711), 0);
    }
    for (const Reader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        const fs::path path = reader.path();
        reader.writeGood(path);
        ::chmod(path.c_str(), 0);
        std::string reason;
        if (root) {
            // Giving up root cannot be undone, so only a child does it, and the parent keeps the
            // right to restore the mode. The child leaves through _exit, which skips the exit
            // handlers and static destructors it shares with the parent.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Exit codes: 0 for a refusal with a reason, 1 for an acceptance or a missing
                // reason, 2 when the user could not be changed.
                int code = 2;
                // The group goes first, because after setuid the process no longer has the right
                // to change it.
                if (::setgid(60100) == 0 && ::setuid(60101) == 0)
                    code = !reader.accepts(path, reason) && !reason.empty() ? 0 : 1;
                ::_exit(code);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child ended by a signal fails here too, so a crash does not pass for a refusal.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "refused as another user (status " << status << ")";
        } else {
            EXPECT_FALSE(reader.accepts(path, reason));
            EXPECT_FALSE(reason.empty());
        }
        EXPECT_EQ(Take(path).bytes.size(), ReadAll(path).size());
        ::chmod(path.c_str(), 0600);
        // Success with the mode restored shows that the mode caused the refusal and that the
        // content is still good.
        EXPECT_TRUE(reader.accepts(path, reason)) << "readable again: " << reason;
    }
}

} // namespace
