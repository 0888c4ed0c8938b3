/*
 * Checks the chunk format of the tagged components byte by byte, and also how they are read, made
 * from a tag and cloned. Components go through a real file: one fixture helper writes a component
 * and returns the raw bytes, the other stores raw bytes, picks the class by the leading tag and
 * lets it parse them. Expected results are literal bytes in tables, and successful reads are
 * written back to show what survives a round trip.
 */
#include "Component.h"
#include "ModelTestUtil.h"
#include "TestSupport.h"

#include <functional>

using namespace modeltest;

namespace {

class ComponentTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path File() const { return Base() / "chunk.bin"; }

    Bytes Written(CComponent& c, int expect = 0)
    {
        CFile f;
        // Both helpers share one path, so without truncation a short chunk would keep the tail of
        // a longer one written before it.
        EXPECT_TRUE(f.OpenFile(File().c_str(), CFile::modeWriteTruncate));
        EXPECT_EQ(c.Write(&f), expect);
        EXPECT_TRUE(f.Close());
        return ReadAll(File());
    }

    // Reads one chunk from bytes: result, the component, the position after.
    int ReadBack(const Bytes& bytes, std::unique_ptr<CComponent>& c, int64_t* end = nullptr)
    {
        WriteAll(File(), bytes);
        CFile f;
        EXPECT_TRUE(f.OpenFile(File().c_str(), CFile::modeRead));
        char tag[5] = {};
        for (int i = 0; i < 4 && i < static_cast<int>(bytes.size()); ++i)
            tag[i] = static_cast<char>(bytes[i]);
        ComponentFactory(tag, c);
        // The tag came from the byte array, so the file still stands at 0 and Read takes in the
        // chunk's header itself.
        const int r = c->Read(&f);
        if (end)
            *end = f.GetPosition();
        return r;
    }
};

// Adds the children in list order. Callers pass raw pointers from new or release() and never
// delete them, so the container has to own them.
std::unique_ptr<CContainerComp> ContainerWith(const char* tag, std::initializer_list<CComponent*> children)
{
    auto c = std::make_unique<CContainerComp>(tag);
    for (CComponent* child : children)
        c->AddChild(child);
    return c;
}

TEST_F(ComponentTest, WritesExactBytes)
{
    // The table holds makers and not finished components because its rows are copied from an
    // initializer list, and a unique_ptr cannot be copied.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CComponent>()> make;
        Bytes expect;
    };
    // Integers go out high byte first: 512 becomes 00 00 02 00. Floats go low byte first: 0.2f is
    // 0x3E4CCCCD and becomes CD CC 4C 3E. A container body starts with a two-byte child count
    // followed by whole child chunks, so even an empty container has a body of two bytes.
    const std::vector<Case> cases = {
        {"u32 512", [] { return std::make_unique<CLongComp>("VERS", 512); }, Chunk("VERS", {0, 0, 2, 0})},
        {"float 0.2", [] { return std::make_unique<CFloatComp>("Conf", 0.2f); }, Chunk("Conf", {0xCD, 0xCC, 0x4C, 0x3E})},
        {"u16", [] { return std::make_unique<CShortComp>("RQAT", 0x0102); }, Chunk("RQAT", {1, 2})},
        {"byte", [] { return std::make_unique<CByteComp>("PRER", 7); }, Chunk("PRER", {7})},
        {"text", [] { return std::make_unique<CStringComp>("CALR", "abc"); }, Chunk("CALR", Str("abc"))},
        {"empty text", [] { return std::make_unique<CStringComp>("CALR", ""); }, Chunk("CALR", {})},
        {"bytes of a length", [] { return std::make_unique<CStringComp>("CALR", "abcdef", 2u); }, Chunk("CALR", Str("ab"))},
        {"empty container", [] { return std::make_unique<CContainerComp>("CNTL"); }, Chunk("CNTL", {0, 0})},
        {"container with u32",
         [] { return ContainerWith("CNTL", {new CLongComp("TSMP", 1)}); },
         Chunk("CNTL", Cat({{0, 1}, Chunk("TSMP", {0, 0, 0, 1})}))},
        {"nested containers",
         [] { return ContainerWith("CNTL", {ContainerWith("SPEC", {new CByteComp("SPON", 1)}).release()}); },
         Chunk("CNTL", Cat({{0, 1}, Chunk("SPEC", Cat({{0, 1}, Chunk("SPON", {1})}))}))},
        {"TPro bytes with NUL", [] { return std::make_unique<ThermocycleProgramComp>("TPro", "a\0", 2u); },
         Chunk("TPro", {'a', 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto comp = c.make();
        EXPECT_EQ(comp->GetTotalSize(), c.expect.size());
        EXPECT_EQ(Written(*comp), c.expect);
    }
    auto sized = ContainerWith("CNTL", {new CLongComp("TSMP", 1)});
    // GetSize covers the body alone: 2 for the count, 8 for the child's tag and size, 4 for its
    // value.
    EXPECT_EQ(sized->GetSize(), 14u);
    EXPECT_EQ(std::make_unique<CContainerComp>("CNTL")->GetSize(), 2u);
}

// A body too short for its fixed part gives -100. A header that is cut short, or a size that runs
// past the file or the parent chunk, gives -300.
TEST_F(ComponentTest, ReadsBodiesByKind)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        // This is the size of what was kept, while end follows the size in the file. The text abc
        // with its NUL has size 3 but ends at 8 + 4 = 12.
        uint32_t size;      // after reading
        int64_t end;        // file position after reading
        std::string text;   // GetText, for texts
        Bytes rewritten;    // the chunk as written back (empty: the input)
    };
    const Bytes nulText = Chunk("COMM", Str(std::string("abc\0", 4)));
    const Bytes unknownChild = Chunk("CNTL", Cat({{0, 1}, Chunk("ZZZZ", Str("xyz"))}));
    const Bytes countBeyond = Chunk("CNTL", Cat({{0, 3}, Chunk("TSMP", {0, 0, 0, 9})}));
    const Bytes nulChild = Chunk("CNTL", Cat({{0, 1}, Chunk("NAME", Str(std::string("ab\0", 3)))}));
    // Surplus bytes are stepped over and lost on writing: the wider u32 uses four of its six
    // bytes, yet ends at 14. An unknown child is kept whole instead.
    const std::vector<Case> cases = {
        {"text ending in NUL", nulText, 0, 3, 12, "abc", Chunk("COMM", Str("abc"))},
        {"plain text", Chunk("COMM", Str("hello")), 0, 5, 13, "hello", {}},
        {"u32 wider body", Chunk("VERS", {0, 0, 2, 0, 9, 9}), 0, 4, 14, "", Chunk("VERS", {0, 0, 2, 0})},
        {"u32 narrower body", Chunk("VERS", {0, 2}), -100, 2, 10, "", {}},
        {"unknown child keeps its bytes", unknownChild, 0, 13, 21, "", {}},
        {"count beyond body", countBeyond, 0, 14, 22, "", Chunk("CNTL", Cat({{0, 1}, Chunk("TSMP", {0, 0, 0, 9})}))},
        {"NUL-trimmed child", nulChild, 0, 12, 21, "", Chunk("CNTL", Cat({{0, 1}, Chunk("NAME", Str("ab"))}))},
        {"child past its parent", Chunk("CNTL", Cat({{0, 1}, Str("TSMP"), {0, 0, 0, 8}, {0, 0, 0, 1}})), -300, 0, 0, "", {}},
        {"count cut short", Chunk("CNTL", {0}), -100, 0, 0, "", {}},
        {"size beyond the file", Cat({Str("COMM"), {0xFF, 0xFF, 0xFF, 0xFF}, Str("ab")}), -300, 0, 0, "", {}},
        {"header cut short", Str("COMM\0\0"), -300, 0, 0, "", {}},
        {"stray bytes after the children", Chunk("CNTL", Cat({{0, 1}, Chunk("SPON", {1}), {7, 7}})), 0, 11, 21, "",
         Chunk("CNTL", Cat({{0, 1}, Chunk("SPON", {1})}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CComponent> comp;
        int64_t end = 0;
        ASSERT_EQ(ReadBack(c.bytes, comp, &end), c.result);
        // After a failed read nothing else is compared, so the other columns of those rows carry
        // no meaning.
        if (c.result != 0)
            continue;
        EXPECT_EQ(comp->GetSize(), c.size);
        EXPECT_EQ(end, c.end);
        if (!c.text.empty()) {
            EXPECT_EQ(comp->GetText(), c.text);
        }
        EXPECT_EQ(Written(*comp), c.rewritten.empty() ? c.bytes : c.rewritten);
    }
}

TEST_F(ComponentTest, CountFollowsChildrenRead)
{
    std::unique_ptr<CComponent> comp;
    ASSERT_EQ(ReadBack(Chunk("CNTL", Cat({{0, 3}, Chunk("TSMP", {0, 0, 0, 9})})), comp), 0);
    auto* c = dynamic_cast<CContainerComp*>(comp.get());
    ASSERT_NE(c, nullptr);
    // The file claims three children but its body has room for one. The count must follow what was
    // read, or the next write would repeat the wrong number.
    EXPECT_EQ(c->GetChildCount(), 1);
    ASSERT_EQ(c->GetChildren().size(), 1u);
    EXPECT_EQ(dynamic_cast<CLongComp*>(c->FindChild("TSMP"))->GetValue(), 9u);
}

TEST_F(ComponentTest, DeepNestingIsRefused)
{
    Bytes body = Chunk("SPON", {1});
    // Each turn adds 10 bytes, a header and a count, so the result is 9 + 200 * 10 = 2009 bytes.
    // Every size and count in it is right, which leaves the depth as the only ground for refusal.
    for (int i = 0; i < 200; ++i)
        body = Chunk("CNTL", Cat({{0, 1}, body}));
    std::unique_ptr<CComponent> comp;
    EXPECT_EQ(ReadBack(body, comp), -300);
}

TEST_F(ComponentTest, BodyThatCannotFollowWritesNothing)
{
    ThermocycleProgramComp tpro;
    tpro.SetSize(10); // promises bytes it does not hold
    // Not even the header may reach the file, since its size would claim ten bytes that never
    // come.
    EXPECT_TRUE(Written(tpro, -200).empty());
}

TEST_F(ComponentTest, FirstFailingChildReachesTheCaller)
{
    auto tpro = std::make_unique<ThermocycleProgramComp>();
    tpro->SetSize(4);
    auto c = ContainerWith("CNTL", {new CByteComp("SPON", 1), tpro.release()});
    // The first child writes without error, so the -200 can only come from the second. What the
    // file holds afterwards is not checked.
    Written(*c, -200);
}

// Being in the table and being known to the factory are separate: MDPW has index 67, but the
// factory returns false for it and makes a plain component. Case counts, and so does the trailing
// space in the EOF tag.
TEST(TagRegistry, LooksUpAndMakes)
{
    struct Case {
        const char* tag;
        bool inTable;
        int index;
        bool known;
        const char* kind; // what the factory makes
    };
    const std::vector<Case> cases = {
        {"GLBL", true, 0, true, "container"},  {"DESC", true, 51, true, "text"},  {"MDPW", true, 67, false, "plain"},
        {"ZZZZ", false, -1, false, "plain"}, {"EOF ", true, 73, true, "u32"},   {"RQAT", true, 76, true, "u16"},
        {"TPro", true, 14, true, "tpro"},    {"SPCH", true, 19, true, "words"}, {"CNTL", true, 20, true, "container"},
        {"Conf", true, 66, true, "float"},   {"tpro", false, -1, false, "plain"}, {"CELS", true, 21, true, "setup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        int index = -1;
        EXPECT_EQ(TagLookup(c.tag, index), c.inTable);
        if (c.inTable) {
            EXPECT_EQ(index, c.index);
        }
        std::unique_ptr<CComponent> comp;
        EXPECT_EQ(ComponentFactory(c.tag, comp), c.known);
        // A component is required even when the factory returns false, because ReadBack calls Read
        // on it without looking at that result.
        ASSERT_NE(comp, nullptr);
        EXPECT_EQ(comp->GetTag(), c.tag);
        const std::string kind = c.kind;
        CComponent* p = comp.get();
        if (kind == "text")
            EXPECT_NE(dynamic_cast<CStringComp*>(p), nullptr);
        else if (kind == "u32")
            EXPECT_NE(dynamic_cast<CLongComp*>(p), nullptr);
        else if (kind == "u16")
            EXPECT_NE(dynamic_cast<CShortComp*>(p), nullptr);
        else if (kind == "float")
            EXPECT_NE(dynamic_cast<CFloatComp*>(p), nullptr);
        else if (kind == "tpro")
            EXPECT_TRUE(p->IsThermocycleProgram());
        else if (kind == "words")
            EXPECT_NE(dynamic_cast<CWordArrayComp*>(p), nullptr);
        else if (kind == "container")
            EXPECT_NE(dynamic_cast<CContainerComp*>(p), nullptr);
        else if (kind == "setup")
            EXPECT_TRUE(p->IsPlateSetup());
        else if (kind == "opaque")
            EXPECT_NE(dynamic_cast<COpaqueComp*>(p), nullptr);
        else
            EXPECT_EQ(typeid(*p), typeid(CComponent));
    }
    // The reverse of TagLookup. RQAT sits at 76, and 77 is already past the end, which gives null.
    EXPECT_STREQ(TagAt(51), "DESC");
    EXPECT_EQ(TagAt(77), nullptr);
}

TEST(CloneComponent, IsDeep)
{
    auto original = ContainerWith("CNTL", {new CStringComp("SPNM", "first"), new CLongComp("TSMP", 5)});
    auto clone = CloneComponent(original.get());
    auto* copy = dynamic_cast<CContainerComp*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSize(), original->GetSize());
    EXPECT_EQ(copy->GetChildCount(), 2);
    // Changing the original leaves the copy alone.
    dynamic_cast<CStringComp*>(original->FindChild("SPNM"))->SetBytes("other", 5);
    // This drops TSMP, the last child. What remains is 2 for the count and 8 + 5 for the text, the
    // sum checked below.
    original->RemoveChild(std::prev(original->GetChildren().end()));
    EXPECT_EQ(copy->FindChild("SPNM")->GetText(), "first");
    EXPECT_EQ(dynamic_cast<CLongComp*>(copy->FindChild("TSMP"))->GetValue(), 5u);
    EXPECT_NE(copy->FindChild("SPNM"), original->FindChild("SPNM"));
    EXPECT_EQ(original->GetSize(), 2u + 13u);

    // CopyFrom ignores a source of another tag.
    CLongComp a("VERS", 1), b("TSMP", 2);
    a.CopyFrom(&b);
    EXPECT_EQ(a.GetValue(), 1u);
}

} // namespace
