/*
 * Checks that closing a document closes the frame of each view and then deletes the document, and
 * what setting a path name changes. The frame closer and the recent-file sink are set through free
 * functions and outlive a test, so each test resets its own to null before the locals it captured
 * go away.
 */
#include "Document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts its own destruction.
class CountedDocument : public CDocument {
public:
    explicit CountedDocument(int& destroyed) : m_destroyed(destroyed) {}
    ~CountedDocument() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

} // namespace

TEST(DocumentTest, CloseClosesEveryViewsFrameAndDeletesTheDocument)
{
    int destroyed = 0;
    auto* doc = new CountedDocument(destroyed);
    // Made-up addresses that serve only as identities and must not be dereferenced.
    auto* a = reinterpret_cast<CView*>(0x10);
    auto* b = reinterpret_cast<CView*>(0x20);
    doc->AddView(a);
    doc->AddView(b);
    doc->AddView(a); // once only
    ASSERT_EQ((std::vector<CView*>{a, b}), doc->GetViews());

    std::vector<CView*> closed;
    orvex::fw::SetViewFrameCloser([&](CView* view) {
        closed.push_back(view);
        doc->RemoveView(view); // as a frame's going does
    });
    // The document deletes itself in this call, so doc must not be used afterwards.
    doc->OnCloseDocument();
    orvex::fw::SetViewFrameCloser(nullptr);
    EXPECT_EQ((std::vector<CView*>{a, b}), closed);
    EXPECT_EQ(1, destroyed);
}

TEST(DocumentTest, PathNameGivesTitleAndRecentFile)
{
    std::vector<std::string> recent;
    orvex::fw::SetRecentFileSink([&](const std::string& path) { recent.push_back(path); });
    CDocument doc;
    doc.SetPathName("/runs/plate.kvr");
    // Passing false keeps this path out of the recent files.
    doc.SetPathName("/runs/other.kvr", false);
    orvex::fw::SetRecentFileSink(nullptr);
    EXPECT_EQ("/runs/other.kvr", doc.GetPathName());
    EXPECT_EQ("other.kvr", doc.GetTitle());
    EXPECT_EQ(std::vector<std::string>{"/runs/plate.kvr"}, recent);
    EXPECT_FALSE(doc.IsModified());
    doc.SetModifiedFlag();
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_FALSE(doc.IsModified());
}
