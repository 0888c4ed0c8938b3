// A chart module that exists only in the test: it counts opens, closes and
// the renderer's start and stop, and can lack procedures or refuse to open.
#pragma once

#include "PresentationGraphics.h"
#include "PlugInModules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qztest {

class FakeChartModule : public orvex::IPlugInModules {
public:
    FakeChartModule() { orvex::SetPlugInModules(this), s_current = this; }
    ~FakeChartModule() override
    {
        orvex::SetPlugInModules(nullptr);
        s_current = nullptr;
    }

    orvex::PlugInModule* Open(const CString& path, CString& reason) override
    {
        paths.push_back(path);
        if (refuse) {
            reason = "not there";
            return nullptr;
        }
        ++opens;
        return reinterpret_cast<orvex::PlugInModule*>(this);
    }
    void* Entry(orvex::PlugInModule*, const char* name) override
    {
        const std::string n = name;
        if (missing.count(n))
            return nullptr;
        if (n == "InitTDGLIB")
            return reinterpret_cast<void*>(&Init);
        if (n == "FiniTDGLIB")
            return reinterpret_cast<void*>(&Fini);
        // Every other procedure is present but must not run in these tests.
        return reinterpret_cast<void*>(&NotCalled);
    }
    void Close(orvex::PlugInModule* module) override
    {
        if (module)
            ++closes;
    }

    bool refuse = false;
    std::set<std::string> missing;
    int16_t initAnswer = 0;
    int opens = 0, closes = 0, inits = 0, finis = 0;
    std::vector<std::string> paths;

private:
    static int16_t Init()
    {
        ++s_current->inits;
        return s_current->initAnswer;
    }
    static void Fini() { ++s_current->finis; }
    static void NotCalled() { ADD_FAILURE() << "a procedure ran that this test never calls"; }

    static inline FakeChartModule* s_current = nullptr;
};

} // namespace qztest
