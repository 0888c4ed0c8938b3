// Version texts read from the version block the build stamps into the
// program and each plug-in module, and from hand-made ELF files that are
// damaged in the ways a reader meets.
#include "TestEnvironment.h"
#include "TestSupport.h"
#include "VersionInfo.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// What one read gives: the six texts and the reader's result, 0 when a version block was found and
// -1 when not.
struct Texts {
    CString description, product, copyright, trademarks, productVersion, fileVersion;
    int result = 0;
};

Texts Read(const fs::path& path)
{
    Texts t;
    t.result = ReadVersionTexts(path.string(), t.description, t.product, t.copyright, t.trademarks, t.productVersion,
                                t.fileVersion);
    return t;
}

// One entry of the block: the key with its path, a zero byte, the value, a zero byte. The zeros
// are appended as characters because one inside a literal would end it early.
std::string Pair(const std::string& key, const std::string& value)
{
    return std::string("\\StringFileInfo\\040904b0\\") + key + '\0' + value + '\0';
}

// A small 64-bit ELF file: a null section, the section name table and the
// version block, then the section headers. The hooks damage it.
struct ElfPlan {
    // The cases below fill these by position, so the order of the fields matters. A zero in a
    // later field means that the file gets its true value.
    std::string block;
    unsigned char elfClass = ELFCLASS64;
    uint64_t blockSize = 0; // 0: the block's own
    uint64_t blockOffset = 0;
    uint64_t shoff = 0;
    size_t truncateTo = 0;
};

// The parts follow each other without padding: 64 bytes of header, 26 of names, the block, then
// three section headers. The table may therefore start at an unaligned offset.
void WriteElf(const fs::path& path, const ElfPlan& plan)
{
    // The length is given because the text holds zero bytes. The first name starts at 1, and
    // .orvex_version at 1 + 9 + 1 = 11, the sh_name values used below.
    const std::string names = std::string("\0.shstrtab\0.orvex_version\0", 26);
    std::string body;
    const uint64_t namesAt = sizeof(Elf64_Ehdr);
    body += names;
    const uint64_t blockAt = namesAt + names.size();
    body += plan.block;
    const uint64_t shoff = blockAt + plan.block.size();
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = plan.elfClass;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    // Only the number in the header is changed; the table itself is still written at its true
    // place.
    eh.e_shoff = plan.shoff ? plan.shoff : shoff;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    eh.e_shstrndx = 1;
    // Entry 0 stays all zero, as the format wants for the null section.
    Elf64_Shdr sh[3]{};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = namesAt;
    sh[1].sh_size = names.size();
    sh[2].sh_name = 11;
    sh[2].sh_type = SHT_PROGBITS;
    sh[2].sh_flags = SHF_ALLOC;
    // As with the table, a planned offset or size changes only what the section header claims, not
    // the bytes written.
    sh[2].sh_offset = plan.blockOffset ? plan.blockOffset : blockAt;
    sh[2].sh_size = plan.blockSize ? plan.blockSize : plan.block.size();
    std::string file(reinterpret_cast<const char*>(&eh), sizeof eh);
    file += body;
    file.append(reinterpret_cast<const char*>(sh), sizeof sh);
    if (plan.truncateTo)
        file.resize(plan.truncateTo);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(path, std::ios::binary) << file;
}

// Holds what the reader rewrites: two spaces after a full stop, a backslash followed by the letter
// n, commas in a version, and a leading "Version ".
std::string FullBlock()
{
    return Pair("FileDescription", "Plate reader") + Pair("ProductName", "Orvex K4Q") +
           Pair("LegalCopyright", "Copyright 2026.  All rights\\nreserved") +
           Pair("LegalTrademarks", "K4Q is ours.  So is KVR.") + Pair("FileVersion", "1, 2, 0, 5") +
           Pair("ProductVersion", "Version 1.2");
}

class VersionInfoTest : public orvex::testing::TempRootTest {};

TEST_F(VersionInfoTest, TextsAreRewrittenForShowing)
{
    const fs::path f = Base() / "full.so";
    WriteElf(f, {FullBlock()});
    const Texts t = Read(f);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.description, "Plate reader");
    EXPECT_EQ(t.product, "Orvex K4Q");
    // Both the two spaces after the stop and the written-out backslash n become a line break,
    // stored as \n\r.
    EXPECT_EQ(t.copyright, "Copyright 2026.\n\rAll rights\n\rreserved");
    EXPECT_EQ(t.trademarks, "K4Q is ours.\n\rSo is KVR.");
    // Only the commas are replaced; the spaces after them stay.
    EXPECT_EQ(t.fileVersion, "1. 2. 0. 5");
    EXPECT_EQ(t.productVersion, "1.2");

    struct Case {
        std::string stored, read;
    };
    // The prefix goes in any letter case, but only as a whole word with something after it:
    // "version" alone and "Versions 2" stay as they are.
    for (const Case& c : {Case{"VERSION 3,1", "3.1"}, Case{"version", "version"}, Case{"Versions 2", "Versions 2"},
                          Case{"", ""}}) {
        WriteElf(f, {Pair("ProductVersion", c.stored)});
        EXPECT_EQ(Read(f).productVersion, c.read) << c.stored;
    }
}

TEST_F(VersionInfoTest, MissingAndUnendedValuesAreEmpty)
{
    const fs::path f = Base() / "partial.so";
    // Put together by hand because Pair would add the closing zero byte that this value must lack.
    std::string block = Pair("ProductName", "Orvex K4Q") + "\\StringFileInfo\\040904b0\\FileVersion";
    block += '\0';
    block += "1.0"; // no zero byte: not a value
    WriteElf(f, {block});
    const Texts t = Read(f);
    // A missing value is not a failure: the block was found, so the result is 0 and the text is
    // just empty.
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.product, "Orvex K4Q");
    EXPECT_EQ(t.fileVersion, "");
    EXPECT_EQ(t.description, "");
    EXPECT_EQ(t.copyright, "");
}

TEST_F(VersionInfoTest, DamagedFilesHaveNoBlock)
{
    const std::string block = FullBlock();
    const fs::path f = Base() / "bad.so";
    struct Case {
        const char* name;
        ElfPlan plan;
    };
    // Lengths and offsets here need checking against the file's size. The cut table ends 70 bytes
    // in, 6 bytes into its second 64-byte header. UINT64_MAX - 10 plus the 192 bytes of the table
    // wraps round to 181, which looks like a place inside the file. The block of 60000 bytes
    // starts inside the file and ends outside it.
    const Case cases[] = {
        {"32-bit", {block, ELFCLASS32}},
        {"truncated header", {block, ELFCLASS64, 0, 0, 0, 40}},
        {"truncated section table", {block, ELFCLASS64, 0, 0, 0, sizeof(Elf64_Ehdr) + 26 + block.size() + 70}},
        {"sections past the end", {block, ELFCLASS64, 0, 0, 1u << 30}},
        {"section table offset wrapping", {block, ELFCLASS64, 0, 0, UINT64_MAX - 10}},
        {"block of 2^40 bytes", {block, ELFCLASS64, uint64_t(1) << 40}},
        {"block past the end", {block, ELFCLASS64, 0, 1u << 20}},
        {"block running past the end", {block, ELFCLASS64, 60000}},
    };
    for (const Case& c : cases) {
        WriteElf(f, c.plan);
        const Texts t = Read(f);
        EXPECT_EQ(t.result, -1) << c.name;
        // Joined, so that one comparison shows all three to be empty.
        EXPECT_EQ(t.description + t.product + t.fileVersion, "") << c.name;
    }
    std::ofstream(Base() / "text.so") << "not an ELF file at all";
    EXPECT_EQ(Read(Base() / "text.so").result, -1);
    EXPECT_EQ(Read(Base() / "missing.so").result, -1);
    EXPECT_EQ(Read(Base()).result, -1);
    const fs::path fifo = Base() / "fifo";
    // Nobody writes to this pipe, so a plain blocking open for reading would hang here instead of
    // failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Read(fifo).result, -1);
}

TEST_F(VersionInfoTest, StampedModulesCarryTheirTextsAsReadelfSees)
{
    const std::vector<fs::path> modules = {ORVEX_PROGRAM, fs::path(HUB_TEST_MODULES) / "app_aq.so"};
    for (const fs::path& m : modules) {
        SCOPED_TRACE(m.string());
        const Texts t = Read(m);
        ASSERT_EQ(t.result, 0);
        EXPECT_EQ(t.product, "Orvex K4Q");
        EXPECT_EQ(t.fileVersion, ORVEX_PROJECT_VERSION);
        EXPECT_EQ(t.productVersion, ORVEX_PROJECT_VERSION);
        EXPECT_EQ(t.copyright, "Copyright (C) 2026 Tarvell");
        // The binary tools read the same strings from the section.
        QProcess readelf;
        // With -p, readelf prints the strings of the named section, a second reading that shares
        // no code with ReadVersionTexts.
        readelf.start("readelf", {"-p", ".orvex_version", QString::fromStdString(m.string())});
        ASSERT_TRUE(readelf.waitForFinished(orvex::testing::RealTimeMs(std::chrono::seconds(60))));
        const QString out = QString::fromUtf8(readelf.readAllStandardOutput());
        // Read returns rewritten texts while readelf shows the stored ones, so this works only for
        // texts that the rewriting leaves alone.
        for (const CString& text : {t.description, t.product, t.copyright, CString("\\StringFileInfo\\040904b0\\ProductName")})
            EXPECT_TRUE(out.contains(QString::fromStdString(text))) << text << "\n" << out.toStdString();
    }
    EXPECT_EQ(Read(ORVEX_PROGRAM).description, "Orvex K4Q");
    EXPECT_EQ(Read(fs::path(HUB_TEST_MODULES) / "app_aq.so").description, "hubtest_app_aq");
}

TEST_F(VersionInfoTest, WithoutPathTheRunningProgramIsRead)
{
    // The running program is this test program, so the description is that of the tests and not of
    // the product.
    CSHVersionInfo info;
    EXPECT_TRUE(info.IsRead());
    EXPECT_EQ(info.m_strFilePath, "/proc/self/exe");
    EXPECT_EQ(info.m_strFileDescription, "Orvex K4Q shell tests");
    EXPECT_EQ(info.m_strFileVersion, ORVEX_PROJECT_VERSION);
    info.Clear();
    EXPECT_EQ(info.m_strFilePath + info.m_strFileDescription + info.m_strProductName + info.m_strFileVersion, "");

    CSHVersionInfo none((Base() / "missing.so").string());
    EXPECT_FALSE(none.IsRead());
}

} // namespace
