// The BSTR and VARIANT owners free what they hold exactly once, on every way out.
// Frees are watched through the task allocator's spy, which oleaut32 allocates
// strings from, with its string cache off so that a free reaches the allocator.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/ComTypes.h"
#include "win/Lock.h"

namespace {

// Each test runs between SetUp, which starts COM, turns string caching off and registers the one
// static spy, and TearDown, which revokes the spy and closes COM. A string test learns its block
// from the spy's last allocation, lets the owner go, then counts that block among the recorded
// frees. Interface tests read the reference count of a Counted object instead. The spy's record is
// shared by all of them and knows blocks by address alone, so it must be cleared before a reused
// address could be counted twice.
class FreeSpy final : public IMallocSpy {
public:
    // Hands out the pointer without AddRef, since the counts below are fixed and no Release can
    // end the object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
            *ppv = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: the allocator may hold it after the revoke until its blocks go.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cb) override { return cb; }
    // Keeps only the latest block, so a test must read it before anything else is allocated. A
    // failed allocation leaves null here.
    void* STDMETHODCALLTYPE PostAlloc(void* p) override {
        win::ScopedLock lock(m_lock);
        m_lastAlloc = p;
        return p;
    }
    // Runs while the block is still valid and notes its address. Freeing null is legal and frees
    // nothing, so it is not recorded. The vector grows on the C++ heap, not through the task
    // allocator, so recording does not call back into the spy.
    void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
        win::ScopedLock lock(m_lock);
        if (p) m_frees.push_back(p);
        return p;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    // The allocator goes on with the block and size given back here. Reallocations are not
    // recorded, neither as a free nor as the last allocation.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T cb, void** ppNew, BOOL) override {
        *ppNew = p;
        return cb;
    }
    // This and the hooks below pass their argument through, because the allocator uses what they
    // return as the real pointer, size or answer.
    void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override { return p; }
    void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    void* LastAlloc() {
        win::ScopedLock lock(m_lock);
        return m_lastAlloc;
    }
    // Repeats count: a leaked block gives 0 and one freed twice gives 2, so the tests look for
    // exactly 1.
    int FreesOf(void* block) {
        win::ScopedLock lock(m_lock);
        int n = 0;
        for (void* p : m_frees) n += p == block;
        return n;
    }
    // Clears the last allocation too, so an allocation the spy misses shows as null and not as an
    // older block.
    void Forget() {
        win::ScopedLock lock(m_lock);
        m_frees.clear();
        m_lastAlloc = nullptr;
    }

private:
    // Guards both fields below, as the allocator may be called from any thread of the process.
    win::CriticalSection m_lock;
    void* m_lastAlloc = nullptr;
    std::vector<void*> m_frees;
};

FreeSpy s_spy;

// An object that only counts its references.
class Counted final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    // Never deletes, since the tests keep the object on the stack and read refs after the owner
    // has gone.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    long refs = 1;  // the test's own
};

class ComTypes : public ::testing::Test {
protected:
    void SetUp() override {
        // SUCCEEDED also takes S_FALSE, the answer when the thread had COM already; that call
        // needs its CoUninitialize as well.
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        // Once set, strings are no longer kept for reuse by the whole process.
        auto noCache = reinterpret_cast<void(WINAPI*)()>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"oleaut32.dll"), "SetOaNoCache")));
        // The function is looked up by name, so it can be missing; stopping here avoids a call
        // through null.
        ASSERT_NE(noCache, nullptr);
        noCache();
        ASSERT_EQ(::CoRegisterMallocSpy(&s_spy), S_OK);
        s_spy.Forget();
    }
    void TearDown() override {
        ::CoRevokeMallocSpy();
        ::CoUninitialize();
    }
    // A string whose block the spy saw allocated.
    win::Bstr Tracked(const wchar_t* text, void** block) {
        // The block has to come from the spy: a BSTR points past its length prefix, not at the
        // start of its allocation.
        win::Bstr b(text);
        *block = s_spy.LastAlloc();
        EXPECT_TRUE(b);
        EXPECT_NE(*block, nullptr);
        return b;
    }
};

TEST_F(ComTypes, BstrFreesItsStringOnceOnEveryWayOut) {
    struct Way {
        const char* name;
        std::function<void(win::Bstr&)> leave;
        bool keeps;  // still holds the string until its end
    };
    const std::vector<Way> ways = {
        {"destroyed", [](win::Bstr&) {}, true},
        {"reset", [](win::Bstr& b) { b.Reset(); }, false},
        {"received into", [](win::Bstr& b) { *b.Receive() = nullptr; }, false},
        {"moved from, then the target goes", [](win::Bstr& b) { win::Bstr taken(std::move(b)); }, false},
        {"moved over", [](win::Bstr& b) { b = win::Bstr(); }, false},
        {"moved into another that goes", [](win::Bstr& b) {
             // The target starts with a string of its own, so the move has something to replace.
             // The tracked string then goes when the target does, at the end of the lambda.
             win::Bstr other(L"other");
             other = std::move(b);
         }, false},
        {"detached and freed by the caller", [](win::Bstr& b) { ::SysFreeString(b.Detach()); }, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        s_spy.Forget();  // the heap hands the last row's block out again
        void* block = nullptr;
        {
            win::Bstr b = Tracked(L"tracked", &block);
            way.leave(b);
            // Asked while b still exists: a row that gives the string up must leave b empty, or
            // its destructor would free the block again.
            EXPECT_EQ(static_cast<bool>(b), way.keeps);
        }
        // After "reset" the one free came from the call and the destructor added none; after
        // "destroyed" it came from the destructor.
        EXPECT_EQ(s_spy.FreesOf(block), 1);
    }
}

TEST_F(ComTypes, BstrTextIsCountedNotScanned) {
    // The explicit 3 keeps the text whole; without it the constructor would stop at the inner null
    // and hold only "a".
    const std::wstring text(L"a\0b", 3);
    win::Bstr b(text);
    EXPECT_EQ(b.Length(), 3u);
    EXPECT_EQ(b.Text(), text);
    // An owner with no string must read as empty text.
    win::Bstr none;
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_EQ(none.Text(), std::wstring());
}

// A call that returns a string through the out-parameter: the one held before goes,
// the returned one is owned.
TEST_F(ComTypes, BstrReceiveFreesTheOldAndOwnsTheNew) {
    void* old = nullptr;
    void* returned = nullptr;
    {
        win::Bstr b = Tracked(L"before", &old);
        // The call overwrites the pointer it is given without freeing it, so Receive has to free
        // "before" first.
        ASSERT_EQ(::VarBstrFromI4(4217, LOCALE_INVARIANT, 0, b.Receive()), S_OK);
        returned = s_spy.LastAlloc();
        EXPECT_EQ(s_spy.FreesOf(old), 1);
        EXPECT_EQ(b.Text(), L"4217");
        // If the new string got the old one's address, the earlier free would make the last count
        // 2.
        s_spy.Forget();  // the heap may hand the freed block out again
    }
    EXPECT_EQ(s_spy.FreesOf(returned), 1);
}

TEST_F(ComTypes, VariantReleasesItsInterfaceOnceOnEveryWayOut) {
    struct Way {
        const char* name;
        std::function<void(win::Variant&)> leave;
        bool keeps;
    };
    const std::vector<Way> ways = {
        {"destroyed", [](win::Variant&) {}, true},
        {"cleared", [](win::Variant& v) { v.Clear(); }, false},
        {"received into", [](win::Variant& v) { v.Receive(); }, false},
        {"moved from, then the target goes", [](win::Variant& v) { win::Variant taken(std::move(v)); }, false},
        {"moved over", [](win::Variant& v) { v = win::Variant(7); }, false},
        {"detached and cleared by the caller", [](win::Variant& v) {
             VARIANT raw = v.Detach();
             ::VariantClear(&raw);
         }, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Counted object;
        {
            win::Variant v;
            v.Get()->vt = VT_DISPATCH;
            v.Get()->pdispVal = &object;
            // Setting the fields by hand adds no reference, so the variant's own is added here:
            // refs goes from 1 to 2. One release brings it back to 1; a leak would leave 2, a
            // double release 0.
            object.AddRef();
            way.leave(v);
            // Only the type is compared, so a row may leave the variant empty or holding another
            // value, as "moved over" does.
            EXPECT_EQ(v.Get()->vt == VT_DISPATCH, way.keeps);
        }
        EXPECT_EQ(object.refs, 1);
    }
}

TEST_F(ComTypes, VariantOwnsTheStringItIsGiven) {
    void* block = nullptr;
    {
        win::Variant v(Tracked(L"address", &block));
        // Stops the test on another type, because bstrVal is only meaningful for VT_BSTR.
        ASSERT_EQ(v.Get()->vt, static_cast<VARTYPE>(VT_BSTR));
        EXPECT_EQ(std::wstring(v.Get()->bstrVal, ::SysStringLen(v.Get()->bstrVal)), L"address");
        EXPECT_EQ(s_spy.FreesOf(block), 0);  // handed over, not copied and freed
    }
    EXPECT_EQ(s_spy.FreesOf(block), 1);
}

}  // namespace
