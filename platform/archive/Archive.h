// The class-tagged object archive: objects written field by field in
// little-endian order, each preceded by its class (a new class by name and
// schema, a known one by index) so the reader can recreate it.
//
// Reading creates only the classes the caller allows at that place, and never
// hands out one object twice: files are outside input.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CArchive;

// What the archive throws; it never leaves the library that reads or writes.
class CArchiveException {
public:
    enum Cause { endOfFile, badClass, badSchema, badIndex, malformed };
    CArchiveException(Cause cause, std::string detail) : m_cause(cause), m_detail(std::move(detail)) {}
    Cause GetCause() const { return m_cause; }
    const std::string& GetDetail() const { return m_detail; }

private:
    Cause m_cause;
    std::string m_detail;
};

struct ArchiveClass {
    const char* name;
    uint16_t schema;
};

// An object the archive can write and recreate.
class CArchiveObject : public CObject {
public:
    virtual const ArchiveClass& GetArchiveClass() const = 0;
    virtual void Serialize(CArchive& ar) = 0;
};

// The classes a reader may create at one place of the file.
struct ArchiveFactory {
    const ArchiveClass* cls;
    std::function<std::unique_ptr<CArchiveObject>()> create;
};

// The framework's string list as an archived object: its count, then each
// text with its length prefix.
class CArchiveStringList : public CArchiveObject {
public:
    static const ArchiveClass kClass; // "CStringList", schema 0
    static const ArchiveFactory kFactory;
    const ArchiveClass& GetArchiveClass() const override { return kClass; }
    void Serialize(CArchive& ar) override;

    CStringList list;
};

class CArchive {
public:
    // A storing archive collects the bytes; a loading one reads the given
    // bytes, which must outlive it.
    CArchive();
    explicit CArchive(std::span<const uint8_t> data);

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }
    const std::vector<uint8_t>& GetBytes() const { return m_out; }
    size_t BytesLeft() const { return m_data.size() - m_pos; }

    void Write8(uint8_t v) { m_out.push_back(v); }
    void Write16(uint16_t v);
    void Write32(uint32_t v);
    void WriteDouble(double v);
    void WriteBool(bool v) { Write32(v ? 1 : 0); }
    void WriteBytes(std::span<const uint8_t> bytes);
    // Below 0xFFFF in two bytes, else 0xFFFF and four bytes.
    void WriteCount(uint32_t count);

    uint8_t Read8();
    uint16_t Read16();
    uint32_t Read32();
    double ReadDouble();
    // A stored bool is true when it reads exactly 1.
    bool ReadBool() { return Read32() == 1; }
    void ReadBytes(std::span<uint8_t> bytes);
    uint32_t ReadCount();
    // A text with its length prefix: one byte below 255, else 0xFF and two
    // bytes below 0xFFFE, else 0xFF, 0xFFFF and four bytes.
    void WriteString(const std::string& text);
    std::string ReadString();

    // Writes an object (or the null reference) with its class.
    void WriteObject(CArchiveObject* object);
    // Reads an object of one of the allowed classes; null only when allowNull.
    std::unique_ptr<CArchiveObject> ReadObject(std::span<const ArchiveFactory> allowed, bool allowNull);
    // The stored schema of the object being read.
    uint32_t GetObjectSchema() const { return m_schema; }

private:
    void Need(size_t n);

    bool m_storing;
    std::vector<uint8_t> m_out;
    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    uint32_t m_nextIndex = 1;
    // Storing: what has an index already.
    std::map<const ArchiveClass*, uint32_t> m_classIndex;
    std::map<const CObject*, uint32_t> m_objectIndex;
    // Loading: index -> class read (name, schema); objects only take a number.
    struct LoadedClass {
        std::string name;
        uint16_t schema;
    };
    std::map<uint32_t, LoadedClass> m_loadedClasses;
    uint32_t m_schema = 0;
};
