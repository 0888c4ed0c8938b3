/*
 * Keeps markers in a fixed array whose first m_count slots are in use, and stores that array as
 * tab-separated text under a line with version and count. Name lookups go through IndexOf, so
 * adding, replacing, finding and removing agree on what counts as the same name. ReadFile rebuilds
 * the table and notes in m_refusedPath a file it did not recognise; WriteFile checks that note
 * before it replaces anything. The list adapter at the end turns records into the inspector's form
 * and removes from the store directly.
 */
#include "CSHMarkersBlob.h"

#include "AtomicFile.h"
#include "ReadWholeFile.h"
#include "RecordText.h"
#include "SetupText.h"
#include "Util.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace {

constexpr const char* kFileName = "markers.xxx";
constexpr const char* kVersionMessage =
    "Unsupported alpha version of Markers.xxx file, please rebuild new marker list.";
// The width of a well's marker slot: a longer text could only be cut, and a
// cut name may name another detector.
constexpr size_t kMaxText = 255;
// A full library is a few hundred kilobytes; nothing larger is read.
constexpr size_t kFileLimit = 16u << 20;

} // namespace

CSHMarkersBlob::CSHMarkersBlob() { RemoveAll(); }

void CSHMarkersBlob::RemoveAll()
{
    m_count = 0;
    for (TAGMARKER& m : m_markers)
        m.Clear();
}

int CSHMarkersBlob::IndexOf(const CString& name) const
{
    for (int i = 0; i < m_count; ++i)
        if (AnsiEqualNoCase(m_markers[i].name, name))
            return i;
    return -1;
}

bool CSHMarkersBlob::AddMarker(const TAGMARKER& marker)
{
    // The name is looked up before the space check, so a stored name gives true even when all 384
    // slots are taken.
    if (Contains(marker.name))
        return true;
    if (m_count >= kMaxMarkers)
        return false;
    m_markers[m_count++] = marker;
    return true;
}

void CSHMarkersBlob::SetMarker(const TAGMARKER& marker)
{
    const int index = IndexOf(marker.name);
    if (index >= 0)
        m_markers[index] = marker;
    else
        AddMarker(marker);
}

TAGMARKER CSHMarkersBlob::RemoveMarker(const CString& name)
{
    const int index = IndexOf(name);
    if (index < 0)
        return TAGMARKER();
    // The copy is taken before the shift overwrites the slot. Removing index 0 of 3 moves 1 to 0
    // and 2 to 1, then clears slot 2 and leaves a count of 2.
    TAGMARKER removed = m_markers[index];
    for (int i = index; i + 1 < m_count; ++i)
        m_markers[i] = m_markers[i + 1];
    m_markers[--m_count].Clear();
    return removed;
}

bool CSHMarkersBlob::GetMarkerAt(int index, TAGMARKER& out) const
{
    if (index < 0 || index >= m_count)
        return false;
    out = m_markers[index];
    return true;
}

bool CSHMarkersBlob::SetMarkerAt(int index, const TAGMARKER& marker)
{
    if (index < 0 || index >= kMaxMarkers)
        return false;
    m_markers[index] = marker;
    return true;
}

bool CSHMarkersBlob::FindMarker(const CString& name, TAGMARKER& out) const
{
    const int index = IndexOf(name);
    return index >= 0 && GetMarkerAt(index, out);
}

void CSHMarkersBlob::PurgeIncomplete()
{
    // Packs the complete markers to the front in their old order. With complete, incomplete,
    // complete, slot 2 is copied to slot 1, kept ends at 2 and slot 2 is cleared.
    int kept = 0;
    for (int i = 0; i < m_count; ++i)
        if (!m_markers[i].detector1.empty() && !m_markers[i].detector2.empty()) {
            if (kept != i)
                m_markers[kept] = m_markers[i];
            ++kept;
        }
    for (int i = kept; i < m_count; ++i)
        m_markers[i].Clear();
    m_count = kept;
}

CString CSHMarkersBlob::DefaultPath(const char* path) const
{
    if (path && *path)
        return path;
    CString folder, out;
    GetSystemFolder(2, folder, true);
    AppendPath(out, folder, kFileName);
    return out;
}

bool CSHMarkersBlob::WriteFile(bool purgeFirst, const char* path)
{
    if (purgeFirst)
        PurgeIncomplete();
    const CString target = DefaultPath(path);
    std::string text = std::to_string(4) + "\t" + std::to_string(m_count) + "\r\n";
    for (int i = 0; i < m_count; ++i) {
        const TAGMARKER& m = m_markers[i];
        text += TextFileField(m.name) + "\t" + TextFileField(m.detector1) + "\t" + TextFileField(m.detector2) + "\r\n";
    }
    // ReadFile took the refused path from DefaultPath as well, so comparing the two texts is
    // enough when both calls got the same argument.
    const bool refused = !m_refusedPath.empty() && m_refusedPath == target;
    if (!refused && FileHolds(target, text))
        return true;
    if (refused) {
        // What the user had is kept aside before it is replaced.
        std::error_code ec;
        std::filesystem::rename(target, target + ".damaged", ec);
        // If the rename failed and the file is still there, saving would overwrite it, so the
        // write is given up and the path stays refused. If the file is gone there is nothing to
        // keep, and the save goes on.
        if (ec && std::filesystem::exists(target, ec))
            return false;
        m_refusedPath.clear();
    }
    return orvex::AtomicFile::Save(target, text);
}

bool CSHMarkersBlob::ReadFile(const char* path)
{
    // Emptied first, so the early returns below leave an empty table.
    RemoveAll();
    m_refusedPath.clear();
    const CString source = DefaultPath(path);
    std::vector<uint8_t> bytes;
    if (orvex::ReadWholeFile(source, kFileLimit, bytes) != orvex::ReadWholeResult::Ok)
        return false;
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string line;
    if (!ReadTextLine(in, line))
        return true; // an empty file is an empty library

    int version = 0, count = 0;
    const auto head = SplitTabFields(line);
    // The size test must come before head[0] and head[1] are read. A first line of 4, tab, 2
    // passes and announces two rows; version 3 is refused.
    const bool known = text.find('\0') == std::string::npos && head.size() >= 2 && ParseWholeInt(head[0], version) &&
                       ParseWholeInt(head[1], count) && version >= 4;
    if (!known) {
        ShowSetupWarning(kVersionMessage);
        m_refusedPath = source;
        return true;
    }

    // Stops at the announced count, a full table or the end of the text, whichever comes first.
    // Skipped rows use up the count too.
    for (int row = 0; row < count && m_count < kMaxMarkers && ReadTextLine(in, line); ++row) {
        const auto f = SplitTabFields(line);
        TAGMARKER m;
        m.name = f[0];
        if (f.size() > 1)
            m.detector1 = f[1];
        if (f.size() > 2)
            m.detector2 = f[2];
        // The reader's line ends are gone already; a CR left alone at the
        // end still belongs to the line end, never to the name.
        if (f.size() <= 3 && !m.detector2.empty() && m.detector2.back() == '\r')
            m.detector2.pop_back();
        if (m.name.size() > kMaxText || m.detector1.size() > kMaxText || m.detector2.size() > kMaxText)
            continue;
        // Of rows whose names differ at most in letter case, the first one wins.
        if (Contains(m.name))
            continue;
        m_markers[m_count++] = m;
    }
    PurgeIncomplete();
    return true;
}

namespace {

bool Copied(bool found, const TAGMARKER& m, CSHInspectorMarker& out)
{
    if (found)
        out = {m.name, m.detector1, m.detector2};
    return found;
}

} // namespace

bool CSHMarkerStoreList::GetMarkerAt(int index, CSHInspectorMarker& out) const
{
    TAGMARKER m;
    return Copied(m_store.GetMarkerAt(index, m), m, out);
}

bool CSHMarkerStoreList::FindMarker(const CString& name, CSHInspectorMarker& out) const
{
    TAGMARKER m;
    return Copied(m_store.FindMarker(name, m), m, out);
}

bool CSHMarkerStoreList::RemoveMarker(const CString& name)
{
    // RemoveMarker answers a miss with an empty record, so the lookup here is what tells the
    // caller whether anything was removed.
    if (!m_store.Contains(name))
        return false;
    m_store.RemoveMarker(name);
    return true;
}
