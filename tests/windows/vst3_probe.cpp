// A minimal VST3 host for Windows, run under Wine by installer_e2e.py: finds
// the VST3 bundles in %CommonProgramFiles%\VST3 as hosts do, loads each
// module, lists its factory's classes, then creates the audio module with its
// edit controller, connects the two and lists the parameters. One line a
// fact, tab-separated, on standard output:
//   module  <path>
//   class   <category> <name> <subcategories> <vendor> <version>
//   parameter <title> <units> <default as text>
// Built with MinGW from the SDK's interface headers alone (no SDK sources).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

using namespace Steinberg;

namespace
{
// Takes null-terminated text. The size passed is one less than the buffer's, so the last byte
// stays zero and the result is terminated even when the text does not fit.
std::string utf8 (const wchar_t* text)
{
    char buffer[1024] = {};
    WideCharToMultiByte (CP_UTF8, 0, text, -1, buffer, sizeof (buffer) - 1, nullptr, nullptr);
    return buffer;
}

// Plug-ins ask their host context for IHostApplication; the framework's do too.
class Host final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const wchar_t* text = L"Orvantel probe";
        // The added 1 copies the terminator as well. A String128 holds 128 characters, so the name
        // may have 127 at most.
        std::memcpy (name, text, (wcslen (text) + 1) * sizeof (wchar_t));
        return kResultOk;
    }
    // Offers no host-made objects, such as messages: the pointer is cleared and the plug-in is
    // told so.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
    // Answers for two interfaces only, and both lead to this same object. No count is raised,
    // since the object's lifetime does not depend on references.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (std::memcmp (iid, FUnknown_iid, sizeof (TUID)) == 0
            || std::memcmp (iid, Vst::IHostApplication_iid, sizeof (TUID)) == 0)
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The host lives on wmain's stack, so counting would serve nothing: both calls report a
    // constant 1, and release never deletes.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Returns false so that a caller can report and give up in one statement. The message goes to
// standard error, which keeps the tab-separated facts on standard output parseable.
bool fail (const char* what)
{
    std::fprintf (stderr, "probe: %s\n", what);
    return false;
}

// The entry points, typed (through void*, as FARPROC fits no signature).
template <typename Function>
Function entry (HMODULE module, const char* name)
{
    // A name the module does not export comes back as a null function pointer, which callers test
    // before calling.
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

// Accepts a null object and returns null for an unsupported interface. A non-null result carries a
// reference of its own, which the caller must release.
template <typename Interface>
Interface* query (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

// The audio module and its controller, as a host sets them up before showing parameters.
bool listParameters (IPluginFactory* factory, const TUID componentId, Host& host)
{
    Vst::IComponent* component = nullptr;
    if (factory->createInstance (componentId, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component == nullptr)
        return fail ("the audio module cannot be created");
    if (component->initialize (&host) != kResultOk)
        return fail ("the audio module does not initialise");

    // A single-object plug-in is its own controller; otherwise the factory makes it.
    bool separate = false;
    // For a single-object plug-in this yields a second reference to the component, already
    // initialised above. That is why only a separate controller is initialised, connected and
    // terminated.
    auto* controller = query<Vst::IEditController> (component, Vst::IEditController_iid);
    if (controller == nullptr)
    {
        TUID controllerId;
        if (component->getControllerClassId (controllerId) != kResultOk)
            return fail ("no edit controller class");
        if (factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr)
            return fail ("the edit controller cannot be created");
        if (controller->initialize (&host) != kResultOk)
            return fail ("the edit controller does not initialise");
        separate = true;
    }

    auto* componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    auto* controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    // Connects in both directions, so that either half can notify the other. Both halves must
    // offer a connection point; one alone is left unconnected.
    if (separate && componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    const int32 count = controller->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        // Zeroed, as is text below, so fields the plug-in leaves alone print as empty columns.
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) != kResultOk)
            return fail ("a parameter's information cannot be read");
        Vst::String128 text {};
        // The default is a normalised value from 0 to 1; the controller itself turns it into the
        // text a user would see.
        controller->getParamStringByValue (info.id, info.defaultNormalizedValue, text);
        std::printf ("parameter\t%s\t%s\t%s\n", utf8 (info.title).c_str(), utf8 (info.units).c_str(), utf8 (text).c_str());
    }

    // Teardown runs in reverse: disconnect while both ends are alive, drop the connection points,
    // then end the controller and lastly the component.
    if (separate && componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();
    if (separate)
    {
        controller->terminate();
        controller->release();
    }
    else
    {
        // Gives back only the reference that query took. The object is terminated once, as the
        // component, just below.
        controller->release();
    }
    component->terminate();
    component->release();
    return true;
}

bool probeModule (const std::wstring& path, Host& host)
{
    std::printf ("module\t%s\n", utf8 (path.c_str()).c_str());
    const HMODULE module = LoadLibraryW (path.c_str());
    if (module == nullptr)
        return fail ("the module does not load");
    using Entry = bool (*)();
    // InitDll is optional: a module without it goes on, and only one that returns false is
    // refused. It has to run before the factory is asked for.
    if (auto initDll = entry<Entry> (module, "InitDll"); initDll != nullptr && ! initDll())
        return fail ("InitDll failed");
    auto getFactory = entry<IPluginFactory* (*)()> (module, "GetPluginFactory");
    IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
        return fail ("no plug-in factory");

    // Optional extension of the factory. Without it info2 stays zeroed, and the subcategories,
    // vendor and version columns are printed empty.
    auto* factory2 = query<IPluginFactory2> (factory, IPluginFactory2_iid);
    bool ok = true;
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) != kResultOk)
            return fail ("a class's information cannot be read");
        PClassInfo2 info2 {};
        if (factory2 != nullptr)
            factory2->getClassInfo2 (i, &info2);
        std::printf ("class\t%s\t%s\t%s\t%s\t%s\n", info.category, info.name, info2.subCategories, info2.vendor, info2.version);
        // Puts the class line out before the plug-in's own code runs, so it survives if creating
        // the module brings the process down.
        std::fflush (stdout);
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            ok = listParameters (factory, info.cid, host) && ok;
    }
    // The order matters from here on: the factory's code lives in the module, so its references go
    // first, then ExitDll runs, and only then is the library unloaded.
    if (factory2 != nullptr)
        factory2->release();
    factory->release();
    if (auto exitDll = entry<Entry> (module, "ExitDll"); exitDll != nullptr)
        exitDll();
    FreeLibrary (module);
    return ok;
}
} // namespace

// Exits with 0 when every module was probed in full, 1 when one of them failed, and 2 when there
// was nothing to probe. A folder given as first argument replaces the common one.
int wmain (int argc, wchar_t** argv)
{
    std::wstring folder;
    if (argc > 1)
    {
        folder = argv[1];
    }
    else
    {
        wchar_t common[MAX_PATH] = {};
        // fail returns false, so this expression always gives 2.
        if (GetEnvironmentVariableW (L"CommonProgramFiles", common, MAX_PATH) == 0)
            return fail ("no %CommonProgramFiles%") ? 0 : 2;
        folder = std::wstring (common) + L"\\VST3";
    }

    std::vector<std::wstring> bundles;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW ((folder + L"\\*.vst3").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                bundles.push_back (found.cFileName);
        while (FindNextFileW (search, &found));
        FindClose (search);
    }
    if (bundles.empty())
        return fail ("no VST3 bundle found") ? 0 : 2;

    // One host serves all the modules and outlives each of them, as the plug-ins are handed its
    // address.
    Host host;
    bool ok = true;
    for (const auto& name : bundles)
        ok = probeModule (folder + L"\\" + name + L"\\Contents\\x86_64-win\\" + name, host) && ok;
    std::fflush (stdout);
    return ok ? 0 : 1;
}
