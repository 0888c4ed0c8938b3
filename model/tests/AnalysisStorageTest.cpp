/*
 * Tests which side owns the result objects that a study document keeps per well, and when the
 * document deletes them. The objects log their id on destruction, so comparing the log with the
 * ids made shows a leak, a double delete or a wrong order. One table-driven test runs Set, Get and
 * Remove through type-erased functions, over several storage states and ways of naming a storage.
 * The other tests each follow one rule, such as overwriting a slot, deletion order, dropping
 * storages or a changed plate type. A log has to outlive its document, whose destructor may still
 * write to it.
 */
#include "AnalysisTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using modeltest::CountingMC;
using modeltest::CountingMelting;
using modeltest::CountingReporter;
using modeltest::StudyDoc;

// How a call names its storage.
enum class Form { Own, NullName, NullLiteral, PlateChar, PlateString };

// One Get/Set/Remove family, its objects handled as untyped interface
// pointers so that one table runs over all of them.
struct Family {
    const char* name;
    bool plateForms;
    std::function<void*(int id, std::vector<int>& log)> make;
    std::function<void(void*)> destroy;
    std::function<bool(StudyDoc&, Form, const char*, int, void*)> set;
    // The last argument goes in and out: its value on entry reaches the document, so a test can
    // tell a pointer set to null from one left alone.
    std::function<bool(StudyDoc&, Form, const char*, int, void*&)> get;
    std::function<bool(StudyDoc&, Form, const char*, int)> remove; // empty when the family has none
};

Family MCFamily()
{
    // Leaves remove unset, and an empty std::function tests as false, which is how the table test
    // knows to leave these objects to the document's destructor.
    Family f;
    f.name = "multicomponent";
    f.plateForms = true;
    // The cast to the interface comes before the conversion to void*. The object has two base
    // classes, and a void* may only be cast back to the pointer type it came from, so make,
    // destroy, set and get must all agree on IKXMCMatrix*.
    f.make = [](int id, std::vector<int>& log) -> void* { return static_cast<IKXMCMatrix*>(new CountingMC(id, log)); };
    f.destroy = [](void* p) { delete static_cast<IKXMCMatrix*>(p); };
    f.set = [](StudyDoc& d, Form form, const char* plate, int well, void* p) {
        auto* m = static_cast<IKXMCMatrix*>(p);
        switch (form) {
        case Form::Own: return d.SetMCDataAt(m, well);
        // A typed null pointer and a bare nullptr are different arguments to overload resolution:
        // the first is a const char*, the second a std::nullptr_t. Both spellings are compiled and
        // run so that each is known to reach the own storage.
        case Form::NullName: return d.SetMCDataAt(static_cast<const char*>(nullptr), m, well);
        case Form::NullLiteral: return d.SetMCDataAt(nullptr, m, well);
        case Form::PlateChar: return d.SetMCDataAt(plate, m, well);
        case Form::PlateString: return d.SetMCDataAt(CString(plate), m, well);
        }
        // Every enumerator returns inside the switch, so this line serves only a Form value
        // outside the enumeration.
        return false;
    };
    f.get = [](StudyDoc& d, Form form, const char* plate, int well, void*& out) {
        // The document takes a reference to a typed pointer, which cannot bind to a void*, so the
        // call works on a typed local that starts with the caller's value.
        IKXMCMatrix* m = static_cast<IKXMCMatrix*>(out);
        bool ok = false;
        switch (form) {
        case Form::Own: ok = d.GetMCDataAt(m, well); break;
        case Form::NullName: ok = d.GetMCDataAt(static_cast<const char*>(nullptr), m, well); break;
        case Form::NullLiteral: ok = d.GetMCDataAt(nullptr, m, well); break;
        case Form::PlateChar: ok = d.GetMCDataAt(plate, m, well); break;
        case Form::PlateString: ok = d.GetMCDataAt(CString(plate), m, well); break;
        }
        // Copied back on failure too, because the test checks what a refused Get did to the
        // pointer.
        out = m;
        return ok;
    };
    return f;
}

// Builds the family for one of the two reporter slots of a well. The lambdas capture the flag by
// value because they live on in the returned Family after this call has ended.
Family ReporterFamily(bool second)
{
    Family f;
    f.name = second ? "second reporter" : "first reporter";
    f.plateForms = true;
    f.make = [](int id, std::vector<int>& log) -> void* {
        return static_cast<IKXClippedMatrix*>(new CountingReporter(id, log));
    };
    f.destroy = [](void* p) { delete static_cast<IKXClippedMatrix*>(p); };
    f.set = [second](StudyDoc& d, Form form, const char* plate, int well, void* p) {
        auto* m = static_cast<IKXClippedMatrix*>(p);
        switch (form) {
        case Form::Own: return d.SetReporterAt(m, well, second);
        case Form::NullName: return d.SetReporterAt(static_cast<const char*>(nullptr), m, well, second);
        case Form::NullLiteral: return d.SetReporterAt(nullptr, m, well, second);
        case Form::PlateChar: return d.SetReporterAt(plate, m, well, second);
        case Form::PlateString: return d.SetReporterAt(CString(plate), m, well, second);
        }
        return false;
    };
    f.get = [second](StudyDoc& d, Form form, const char* plate, int well, void*& out) {
        IKXClippedMatrix* m = static_cast<IKXClippedMatrix*>(out);
        bool ok = false;
        switch (form) {
        case Form::Own: ok = d.GetReporterAt(m, well, second); break;
        case Form::NullName: ok = d.GetReporterAt(static_cast<const char*>(nullptr), m, well, second); break;
        case Form::NullLiteral: ok = d.GetReporterAt(nullptr, m, well, second); break;
        case Form::PlateChar: ok = d.GetReporterAt(plate, m, well, second); break;
        case Form::PlateString: ok = d.GetReporterAt(CString(plate), m, well, second); break;
        }
        out = m;
        return ok;
    };
    f.remove = [second](StudyDoc& d, Form form, const char* plate, int well) {
        switch (form) {
        case Form::Own: return d.RemoveReporterAt(well, second);
        case Form::NullName: return d.RemoveReporterAt(static_cast<const char*>(nullptr), well, second);
        case Form::NullLiteral: return d.RemoveReporterAt(nullptr, well, second);
        case Form::PlateChar: return d.RemoveReporterAt(plate, well, second);
        case Form::PlateString: return d.RemoveReporterAt(CString(plate), well, second);
        }
        return false;
    };
    return f;
}

Family MeltingFamily()
{
    Family f;
    f.name = "melting";
    // Melting calls take no plate name, so set, get and remove ignore the form and the plate, and
    // the table test runs just the Form::Own rows for this family.
    f.plateForms = false;
    f.make = [](int id, std::vector<int>& log) -> void* {
        return static_cast<IKXMeltingPoints*>(new CountingMelting(id, log));
    };
    f.destroy = [](void* p) { delete static_cast<IKXMeltingPoints*>(p); };
    f.set = [](StudyDoc& d, Form, const char*, int well, void* p) {
        return d.SetMeltingDataAt(static_cast<IKXMeltingPoints*>(p), well);
    };
    f.get = [](StudyDoc& d, Form, const char*, int well, void*& out) {
        IKXMeltingPoints* m = static_cast<IKXMeltingPoints*>(out);
        const bool ok = d.GetMeltingDataAt(m, well);
        out = m;
        return ok;
    };
    f.remove = [](StudyDoc& d, Form, const char*, int well) { return d.RemoveMeltingDataAt(well); };
    return f;
}

enum class State { BeforeCreation, PlateSizeZero, Created };

struct StorageCase {
    const char* label;
    State state;
    Form form;
    const char* plate;
    bool reachable;    // the call resolves to a storage
    bool unknownPlate; // the call names a plate the study does not hold
};

// The two flags separate two kinds of refusal. Where no storage answers for the own forms, a Get
// sets the pointer to null; where the named plate is not held, it leaves the pointer as it was.
// Names are matched by case, so "p1" does not find "P1".
const StorageCase kStorageCases[] = {
    {"own before creation", State::BeforeCreation, Form::Own, nullptr, false, false},
    {"null name before creation", State::BeforeCreation, Form::NullName, nullptr, false, false},
    {"nullptr before creation", State::BeforeCreation, Form::NullLiteral, nullptr, false, false},
    {"plate before creation", State::BeforeCreation, Form::PlateChar, "P1", false, true},
    {"own with plate size 0", State::PlateSizeZero, Form::Own, nullptr, false, false},
    {"null name with plate size 0", State::PlateSizeZero, Form::NullName, nullptr, false, false},
    {"own", State::Created, Form::Own, nullptr, true, false},
    {"null name", State::Created, Form::NullName, nullptr, true, false},
    {"nullptr", State::Created, Form::NullLiteral, nullptr, true, false},
    {"plate as char", State::Created, Form::PlateChar, "P1", true, false},
    {"plate as text", State::Created, Form::PlateString, "P1", true, false},
    {"unknown plate as char", State::Created, Form::PlateChar, "P2", false, true},
    {"plate differing in case", State::Created, Form::PlateString, "p1", false, true},
    {"empty plate name", State::Created, Form::PlateString, "", false, true},
};

// Brings a new document into the state a row asks for. It returns void because the ASSERT macros
// need that, and a failed one ends this function but not the calling test.
void Prepare(StudyDoc& doc, State state)
{
    switch (state) {
    case State::BeforeCreation:
        break;
    case State::PlateSizeZero:
        // This code yields a plate size of 0, so creation answers 0 and makes no own storage.
        doc.SetPlateType("zzzz");
        ASSERT_EQ(doc.CreateAnalysisStorage(1), 0);
        ASSERT_EQ(doc.OwnStorage(), nullptr);
        break;
    case State::Created:
        ASSERT_EQ(doc.CreateAnalysisStorage(1), 96);
        // The plate's storage takes its size from the header at this moment, so it gets the same
        // 96 wells as the own storage.
        doc.AddPlateStorage("P1");
        break;
    }
}

TEST(AnalysisStorage, EveryFormOverEveryWell)
{
    // A non-null marker that is compared but not dereferenced. It makes "left alone"
    // distinguishable from "set to null".
    void* const untouched = reinterpret_cast<void*>(0x1234);
    for (const Family& family : {MCFamily(), ReporterFamily(false), ReporterFamily(true), MeltingFamily()}) {
        for (const StorageCase& c : kStorageCases) {
            if (!family.plateForms && c.form != Form::Own)
                continue;
            std::vector<int> made;
            // Declared outside the inner scope so that it is still there when the document is
            // destroyed and its remaining objects log themselves.
            std::vector<int> log;
            {
                StudyDoc doc;
                Prepare(doc, c.state);
                const int size = 96;
                // Wells count from 1, so the list has both edges of the plate, 1 and 96, their
                // neighbours 0 and 97, a negative number and one far beyond any slot.
                for (int well : {-1, 0, 1, size, size + 1, 1 << 20}) {
                    SCOPED_TRACE(std::string(family.name) + ", " + c.label + ", well " + std::to_string(well));
                    const bool inPlate = well >= 1 && well <= size;
                    const bool expect = c.reachable && inPlate;
                    // Ids rise from 1 in the order of creation, so made is already sorted and can
                    // be compared with the sorted log.
                    const int id = static_cast<int>(made.size()) + 1;
                    made.push_back(id);
                    void* object = family.make(id, log);

                    const bool stored = family.set(doc, c.form, c.plate, well, object);
                    EXPECT_EQ(stored, expect);
                    void* out = untouched;
                    EXPECT_EQ(family.get(doc, c.form, c.plate, well, out), expect);
                    if (c.unknownPlate) {
                        EXPECT_EQ(out, untouched);
                    } else {
                        // A refused Get on the own storage, or on a plate that is held, clears the
                        // pointer, so the caller is not left with a stale one.
                        EXPECT_EQ(out, expect ? object : nullptr);
                    }
                    if (!stored) {
                        // A refused Set takes no ownership, so the object is still the test's to
                        // delete.
                        family.destroy(object);
                    } else if (family.remove) {
                        EXPECT_TRUE(family.remove(doc, c.form, c.plate, well));
                        // The object has to go during the remove itself, not later with the
                        // document.
                        EXPECT_EQ(log.back(), id);
                        out = untouched;
                        EXPECT_FALSE(family.get(doc, c.form, c.plate, well, out));
                        EXPECT_EQ(out, nullptr);
                    }
                    if (family.remove && !stored) {
                        // With nothing stored, a remove must report false, also for wells outside
                        // the plate.
                        EXPECT_FALSE(family.remove(doc, c.form, c.plate, well));
                    }
                }
            }
            // Every object was destroyed exactly once: by the test, by a
            // remove, or with the document.
            std::sort(log.begin(), log.end());
            // In the multicomponent "own" row, wells 1 and 96 take ids 3 and 4. The test deletes
            // 1, 2, 5 and 6, the document then deletes 3 and 4, and the sorted log is 1 to 6. A
            // leak would shorten the log and a double delete would lengthen it.
            EXPECT_EQ(log, made) << family.name << ", " << c.label;
        }
    }
}

TEST(AnalysisStorage, SetIntoOccupiedSlotLeavesTheFirstObjectToTheCaller)
{
    std::vector<int> log;
    StudyDoc doc;
    doc.CreateAnalysisStorage(1);
    auto* first = new CountingReporter(1, log);
    auto* second = new CountingReporter(2, log);
    ASSERT_TRUE(doc.SetReporterAt(first, 7, false));
    // Setting an occupied slot succeeds and just replaces the pointer. The document forgets the
    // first object without deleting it, so a caller that drops its own pointer would leak it.
    ASSERT_TRUE(doc.SetReporterAt(second, 7, false));
    IKXClippedMatrix* out = nullptr;
    ASSERT_TRUE(doc.GetReporterAt(out, 7, false));
    EXPECT_EQ(out, second);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(doc.RemoveReporterAt(7, false));
    EXPECT_EQ(log, std::vector<int>{2});
    // The document no longer knows this object, so the test has to delete it.
    delete first;
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(AnalysisStorage, FirstAndSecondReporterAreIndependentSlots)
{
    std::vector<int> log;
    StudyDoc doc;
    doc.CreateAnalysisStorage(1);
    doc.AddPlateStorage("P1");
    // The null name stands for the own storage, so both kinds run through the same calls. The cast
    // gives the list a single element type, const char*.
    for (const char* plate : {static_cast<const char*>(nullptr), "P1"}) {
        SCOPED_TRACE(plate ? plate : "own");
        log.clear();
        auto* raw = new CountingReporter(1, log);
        auto* corrected = new CountingReporter(2, log);
        ASSERT_TRUE(doc.SetReporterAt(plate, raw, 12, false));
        ASSERT_TRUE(doc.SetReporterAt(plate, corrected, 12, true));
        IKXClippedMatrix* out = nullptr;
        ASSERT_TRUE(doc.GetReporterAt(plate, out, 12, false));
        EXPECT_EQ(out, raw);
        ASSERT_TRUE(doc.GetReporterAt(plate, out, 12, true));
        EXPECT_EQ(out, corrected);

        EXPECT_TRUE(doc.RemoveReporterAt(plate, 12, true));
        EXPECT_EQ(log, std::vector<int>{2});
        // The slot was cleared along with the deletion, so a second remove finds nothing and the
        // first reporter beside it stays in place.
        EXPECT_FALSE(doc.RemoveReporterAt(plate, 12, true));
        ASSERT_TRUE(doc.GetReporterAt(plate, out, 12, false));
        EXPECT_EQ(out, raw);
        EXPECT_TRUE(doc.RemoveReporterAt(plate, 12, false));
        EXPECT_EQ(log, (std::vector<int>{2, 1}));
    }
}

TEST(AnalysisStorage, StorageDeletesArrayByArrayAndWellByWell)
{
    std::vector<int> log;
    {
        StudyDoc doc;
        // Objects are stored in the reverse of the order expected at destruction, so passing does
        // not depend on the order of the Set calls. The arrays go in the order multicomponent,
        // first reporter, second reporter, melting, and by rising well inside an array: well 2
        // logs 1 before well 96 logs 2.
        doc.CreateAnalysisStorage(1);
        ASSERT_TRUE(doc.SetMeltingDataAt(new CountingMelting(5, log), 1));
        ASSERT_TRUE(doc.SetReporterAt(new CountingReporter(4, log), 1, true));
        ASSERT_TRUE(doc.SetReporterAt(new CountingReporter(3, log), 9, false));
        ASSERT_TRUE(doc.SetMCDataAt(new CountingMC(2, log), 96));
        ASSERT_TRUE(doc.SetMCDataAt(new CountingMC(1, log), 2));
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(AnalysisStorage, RemoveMeltingOnEmptySlotDeletesNothing)
{
    // Declared before the document, since locals are destroyed in reverse order and the document
    // still holds object 1 at the end of the test.
    std::vector<int> log;
    StudyDoc doc;
    doc.CreateAnalysisStorage(1);
    ASSERT_TRUE(doc.SetMeltingDataAt(new CountingMelting(1, log), 3));
    EXPECT_FALSE(doc.RemoveMeltingDataAt(4));
    EXPECT_TRUE(log.empty());
}

// Fills the own storage and two plates' storages; answers the ids made.
std::vector<int> FillStudy(StudyDoc& doc, std::vector<int>& log)
{
    // The counts matter to the lifecycle test. Three storages times three wells times three
    // objects make ids 1 to 27, and the melting object is 28. The own storage holds ids 1 to 9 and
    // 28, ten objects, and the two plates hold the other 18.
    doc.CreateAnalysisStorage(1);
    doc.AddPlateStorage("P1");
    doc.AddPlateStorage("P2");
    int id = 0;
    std::vector<int> made;
    for (const char* plate : {static_cast<const char*>(nullptr), "P1", "P2"}) {
        for (int well : {1, 50, 96}) {
            made.push_back(++id);
            EXPECT_TRUE(doc.SetMCDataAt(plate, new CountingMC(id, log), well));
            made.push_back(++id);
            EXPECT_TRUE(doc.SetReporterAt(plate, new CountingReporter(id, log), well, false));
            made.push_back(++id);
            EXPECT_TRUE(doc.SetReporterAt(plate, new CountingReporter(id, log), well, true));
        }
    }
    made.push_back(++id);
    EXPECT_TRUE(doc.SetMeltingDataAt(new CountingMelting(id, log), 96));
    return made;
}

TEST(AnalysisStorage, DroppingAStudysStorageDestroysEveryObjectOnce)
{
    std::vector<int> log;
    StudyDoc doc;
    const std::vector<int> made = FillStudy(doc, log);
    // With 10 as the argument the call still answers the plate size but drops the own storage and
    // all plate storages, so its result does not tell whether a storage exists.
    EXPECT_EQ(doc.CreateAnalysisStorage(10), 96);
    EXPECT_EQ(doc.OwnStorage(), nullptr);
    EXPECT_EQ(doc.PlateStorageCount(), 0u);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, made);
    IKXMCMatrix* out = nullptr;
    EXPECT_FALSE(doc.GetMCDataAt(out, 1));
    EXPECT_FALSE(doc.SetMCDataAt(CString("P1"), nullptr, 1));
}

TEST(AnalysisStorage, LifecycleOfOwnAndPlateStorages)
{
    // One change to a filled study, with the two groups of objects that should survive it.
    struct Step {
        const char* label;
        std::function<void(StudyDoc&)> act;
        bool ownObjectsAlive;
        bool plateStoragesAlive;
    };
    const Step steps[] = {
        {"reset keeps the own storage", [](StudyDoc& d) { d.Reset(); }, true, false},
        {"a new own storage", [](StudyDoc& d) { d.CreateAnalysisStorage(1); }, false, true},
        {"assignment empties the target", [](StudyDoc& d) { d = StudyDoc(); }, false, false},
        {"an unknown plate type leaves every storage as it is",
         [](StudyDoc& d) {
             // A plate size of 0 makes the creation call give up before it replaces anything, so
             // the existing own storage survives, unlike in the second step.
             d.SetPlateType("zzzz");
             d.CreateAnalysisStorage(1);
         },
         true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        std::vector<int> log;
        std::vector<int> made;
        {
            StudyDoc doc;
            made = FillStudy(doc, log);
            log.clear();
            step.act(doc);
            // Reset, for instance, keeps the ten own objects and drops the plates, so 0 + 18
            // destructions are expected; assignment drops both groups, 10 + 18 = 28.
            EXPECT_EQ(log.size(), (step.ownObjectsAlive ? 0u : 10u) + (step.plateStoragesAlive ? 0u : 18u));
            EXPECT_EQ(doc.PlateStorageCount(), step.plateStoragesAlive ? 2u : 0u);
            IKXMeltingPoints* melting = nullptr;
            // The melting object at well 96 lives in the own storage, so finding it shows that
            // this storage kept its contents.
            EXPECT_EQ(doc.GetMeltingDataAt(melting, 96), step.ownObjectsAlive);
        }
        std::sort(log.begin(), log.end());
        // What survived the step was destroyed with the document, so by now each id must have been
        // logged once.
        EXPECT_EQ(log, made);
    }
}

// The engine asks for one plate's storage well after well, and the document
// looks first at the storage it found last: one that went is never found
// again that way, and the plate's next storage is.
TEST(AnalysisStorage, AStorageFoundLastIsForgottenWhenItGoes)
{
    const struct {
        const char* label;
        std::function<void(StudyDoc&)> drop;
    } ways[] = {
        {"reset", [](StudyDoc& d) { d.Reset(); }},
        {"every storage dropped", [](StudyDoc& d) { d.CreateAnalysisStorage(10); }},
        {"the plate removed from the study", [](StudyDoc& d) { EXPECT_TRUE(d.RemoveRQPlate("P1")); }},
        {"the storages kept to a study without the plate", [](StudyDoc& d) { d.SyncPlatesWithAnalysisStorageMap(); }},
        {"assignment", [](StudyDoc& d) { d = StudyDoc(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.label);
        std::vector<int> log;
        StudyDoc doc;
        doc.CreateAnalysisStorage(1);
        doc.AddPlateStorage("P1");
        doc.AddPlateStorage("P2");
        ASSERT_TRUE(doc.SetReporterAt("P1", new CountingReporter(1, log), 5, false));
        IKXClippedMatrix* out = nullptr;
        // Looks up P1 right before the drop, so P1's storage is the one the document found last.
        ASSERT_TRUE(doc.GetReporterAt("P1", out, 5, false));
        way.drop(doc);
        EXPECT_EQ(log, std::vector<int>{1});
        // If the document kept its pointer to the dropped storage, this call would read freed
        // memory instead of answering false.
        EXPECT_FALSE(doc.GetReporterAt("P1", out, 5, false));
        EXPECT_EQ(doc.Storage("P1"), nullptr);

        // The new storage takes its size from the header, so the plate type is set first, whatever
        // the drop left there.
        doc.SetPlateType("p9C ");
        doc.AddPlateStorage("P1");
        auto* next = new CountingReporter(2, log);
        ASSERT_TRUE(doc.SetReporterAt("P1", next, 5, false));
        ASSERT_TRUE(doc.GetReporterAt("P1", out, 5, false));
        EXPECT_EQ(out, next);
        // P2 was given no reporter, so a hit here would mean that the storage remembered for P1
        // had answered for another name.
        EXPECT_FALSE(doc.GetReporterAt("P2", out, 5, false));
    }
}

TEST(AnalysisStorage, PlateTypeChangedAfterCreation)
{
    std::vector<int> log;
    StudyDoc doc;
    doc.CreateAnalysisStorage(1);
    // The header now says 384 wells, but the storage keeps the 96 slots it was created with. Well
    // 200 fits the new plate and not the storage, so range checks must respect the storage's own
    // size or they would run past its arrays.
    doc.SetPlateType("p3C ");
    ASSERT_EQ(doc.GetPlateSize(), 384);
    auto* late = new CountingMC(1, log);
    EXPECT_FALSE(doc.SetMCDataAt(late, 200));
    delete late;
    EXPECT_TRUE(doc.SetMCDataAt(new CountingMC(2, log), 96));
    IKXMCMatrix* out = nullptr;
    EXPECT_FALSE(doc.GetMCDataAt(out, 200));
    EXPECT_EQ(out, nullptr);

    // With no plate size left, a remove still clears the slot it deletes.
    ASSERT_TRUE(doc.SetReporterAt(new CountingReporter(3, log), 96, false));
    doc.SetPlateType("zzzz");
    EXPECT_TRUE(doc.RemoveReporterAt(96, false));
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    IKXClippedMatrix* reporter = nullptr;
    EXPECT_FALSE(doc.GetReporterAt(reporter, 96, false));
    // The slot must be null after the first remove. A pointer left behind would be deleted again
    // here or by the document's destructor.
    EXPECT_FALSE(doc.RemoveReporterAt(96, false));
}

} // namespace
