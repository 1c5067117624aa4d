// Late-bound calls on the session manager: names looked up with GetIDsOfNames, arguments
// passed as VARIANTs in reverse order, failures turned into QbComError with the SDK's own
// description where it gives one.
#include "mapping/quickbooks/windows/QbComSession.h"

#ifdef _WIN32

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <vector>

namespace {

// Converts in two passes: the first call, given no buffer, returns the length needed, the second
// fills it. The byte count is passed, so no terminator is counted: the two UTF-8 bytes of "é"
// become one wide character.
std::wstring widen(const std::string& s) {
    // The Windows call treats a length of zero as an error, so empty text is answered here.
    if (s.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Takes a length instead of looking for a terminator, because a BSTR may hold null characters. A
// null BSTR has length 0 and returns before the pointer is read.
std::string narrow(const wchar_t* s, size_t length) {
    if (length == 0) {
        return {};
    }
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string hresultText(HRESULT hr) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and writes its address into `text`, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are supplied for them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n > 0 ? narrow(text, n) : std::string("unknown error");
    if (text != nullptr) {
        LocalFree(text);
    }
    // System messages end in a line break, which would separate the text from the code appended to
    // it.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
        out.pop_back();
    }
    // Needs 11 characters: "0x", eight digits and the terminator, as in 0x80004005.
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
    return out + " (" + code + ")";
}

// A VARIANT that clears itself.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    // VariantClear goes by the type tag: it frees a string and releases an object. A copy would do
    // so twice, so copying is deleted.
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// An owned IDispatch pointer.
struct Dispatch {
    IDispatch* p = nullptr;
    Dispatch() = default;
    explicit Dispatch(IDispatch* d) : p(d) {}
    ~Dispatch() { reset(); }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    // The source is emptied so that Release runs once for the reference.
    Dispatch(Dispatch&& o) noexcept : p(o.p) { o.p = nullptr; }
    void reset() {
        if (p != nullptr) {
            p->Release();
            p = nullptr;
        }
    }
};

// Calls a method by name; `args` in the order of the method's parameters. The result is
// left in `result` when given.
void invoke(IDispatch* object, const wchar_t* name, std::vector<VARIANT*> args, VARIANT* result) {
    // Names are resolved on every call; no identifier is cached between calls.
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        throw QbComError("The QuickBooks SDK has no call " + narrow(name, wcslen(name)) + ": " +
                         hresultText(hr));
    }
    // Automation wants the last argument first: BeginSession(file, mode) is passed as mode, file.
    // These are shallow copies; the caller's wrappers still own the strings and must outlive the
    // call, and nothing is cleared here.
    std::vector<VARIANT> reversed;
    reversed.reserve(args.size());
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        reversed.push_back(**it);
    }
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    EXCEPINFO error{};
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &error,
                        nullptr);
    if (FAILED(hr)) {
        std::string text;
        // Only DISP_E_EXCEPTION says that the called object filled in `error`; for other failures
        // the system's text for the code is used.
        if (hr == DISP_E_EXCEPTION && error.bstrDescription != nullptr) {
            text = narrow(error.bstrDescription, SysStringLen(error.bstrDescription));
        } else {
            text = hresultText(hr);
        }
        // These strings belong to the caller of Invoke. They are freed after the description has
        // been copied and before the throw; SysFreeString accepts null.
        SysFreeString(error.bstrSource);
        SysFreeString(error.bstrDescription);
        SysFreeString(error.bstrHelpFile);
        throw QbComError("QuickBooks: " + narrow(name, wcslen(name)) + " failed: " + text);
    }
}

struct Bstr {
    Variant var;
    explicit Bstr(const std::string& s) {
        const std::wstring w = widen(s);
        // The tag makes the Variant own the string allocated next and free it when the wrapper
        // goes out of scope.
        var.v.vt = VT_BSTR;
        var.v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    }
};

struct Long {
    Variant var;
    explicit Long(long n) {
        var.v.vt = VT_I4;
        var.v.lVal = n;
    }
};

} // namespace

struct QbComSession::Impl {
    bool comStarted = false;
    Dispatch manager;
};

QbComSession::QbComSession(bool newerSdk) : m_impl(std::make_unique<Impl>()) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, meaning COM was already started on this thread, also counts as success and needs
    // its own CoUninitialize. If the thread is already in another kind of apartment the call
    // fails; creation is still tried, but there is nothing to balance.
    m_impl->comStarted = SUCCEEDED(init);
    CLSID clsid{};
    HRESULT hr =
        CLSIDFromString(newerSdk ? kQbSessionManagerNewer : kQbSessionManagerOlder, &clsid);
    IDispatch* manager = nullptr;
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, reinterpret_cast<void**>(&manager));
    }
    if (FAILED(hr)) {
        // A constructor that throws never gets its destructor run, so COM has to be balanced here.
        // No manager exists yet to release.
        if (m_impl->comStarted) {
            CoUninitialize();
        }
        throw QbComError("The QuickBooks connection needs the QuickBooks SDK, which is not "
                         "installed on this computer: " +
                         hresultText(hr));
    }
    m_impl->manager.p = manager;
}

QbComSession::~QbComSession() {
    // The manager must be released while COM is still running. Left to Impl's destructor, that
    // would happen after CoUninitialize, since members are destroyed after this body.
    m_impl->manager.reset();
    if (m_impl->comStarted) {
        CoUninitialize();
    }
}

void QbComSession::openConnection(const std::string& appId, const std::string& appName) {
    Bstr id(appId);
    Bstr name(appName);
    invoke(m_impl->manager.p, L"OpenConnection", {&id.var.v, &name.var.v}, nullptr);
}

void QbComSession::beginSession(const std::string& companyFile, int openMode) {
    Bstr file(companyFile);
    Long mode(openMode);
    invoke(m_impl->manager.p, L"BeginSession", {&file.var.v, &mode.var.v}, nullptr);
}

void QbComSession::endSession() {
    invoke(m_impl->manager.p, L"EndSession", {}, nullptr);
}

std::string QbComSession::doRequests(const std::string& requestXml) {
    Bstr request(requestXml);
    Variant responseSet;
    // The answer arrives in two steps: this call returns a response object, and ToXMLString on
    // that object gives the text. `responseSet` holds the object until the function ends.
    invoke(m_impl->manager.p, L"DoRequestsFromXMLString", {&request.var.v}, &responseSet.v);
    if (responseSet.v.vt != VT_DISPATCH || responseSet.v.pdispVal == nullptr) {
        throw QbComError("QuickBooks returned no answer to the request.");
    }
    Variant text;
    invoke(responseSet.v.pdispVal, L"ToXMLString", {}, &text.v);
    if (text.v.vt != VT_BSTR) {
        throw QbComError("QuickBooks returned an answer that is not text.");
    }
    return narrow(text.v.bstrVal, SysStringLen(text.v.bstrVal));
}

void QbComSession::closeConnection() {
    invoke(m_impl->manager.p, L"CloseConnection", {}, nullptr);
}

#else

// Elsewhere there is no SDK: every session fails with the same explanation.
struct QbComSession::Impl {};

// Since construction always throws, no object exists on which the empty methods below could run;
// they only satisfy the linker.
QbComSession::QbComSession(bool) {
    throw QbComError("The QuickBooks connection needs the QuickBooks SDK, which only runs on "
                     "Windows. On this computer, use a saved company document (.qbxml) instead "
                     "of the company file.");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
QbComSession::~QbComSession() = default;
void QbComSession::openConnection(const std::string&, const std::string&) {}
void QbComSession::beginSession(const std::string&, int) {}
void QbComSession::endSession() {}
std::string QbComSession::doRequests(const std::string&) {
    return {};
}
void QbComSession::closeConnection() {}

#endif
