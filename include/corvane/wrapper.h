// The interface a game drives. The game obtains it from the library's only export,
// GetICorvaneWrapper, and calls its operations by slot position: the order below is fixed and
// there is deliberately no virtual destructor.
#ifndef CORVANE_WRAPPER_H
#define CORVANE_WRAPPER_H

#include <stdint.h>

// The calling conventions are part of the interface, spelled out so that a game built with other
// defaults still calls correctly: on 32-bit Windows the export and the callbacks are __cdecl and
// the interface's operations __thiscall, as the platform's own compiler makes them. Other targets
// have one convention.
#if defined(_WIN32)
#define CORVANE_CDECL __cdecl
#else
#define CORVANE_CDECL
#endif
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define CORVANE_METHOD __thiscall
#else
#define CORVANE_METHOD
#endif

struct WrapperCell;

extern "C" {
typedef void(CORVANE_CDECL* CellSelectedCallback)(int32_t* state, void* context, WrapperCell* cell);
typedef void(CORVANE_CDECL* CellReadyCallback)(int32_t* state, void* context, WrapperCell* cell,
                                               const char* content_type, void* data, uint32_t size);
}

class ICorvaneWrapper {
public:
    virtual void CORVANE_METHOD StartSession() = 0;                     // slot 0
    virtual void CORVANE_METHOD StopSession() = 0;                      // slot 1
    virtual void CORVANE_METHOD Reserved2() = 0;                        // slot 2
    virtual void CORVANE_METHOD Reserved3(uint32_t value) = 0;          // slot 3
    virtual void CORVANE_METHOD SendImpressions(uint32_t ignored) = 0;  // slot 4
    virtual WrapperCell* CORVANE_METHOD CreateCell(CellSelectedCallback selected, CellReadyCallback ready,
                                                   uint32_t ignored,
                                                   void* context) = 0;  // slot 5
    virtual void CORVANE_METHOD FreeCell(WrapperCell* cell) = 0;        // slot 6
    // For the null cell: 4 while a StopSession has not yet kept the session's views in the cache
    // (a game may end its process once it reads 3 again), else 3.
    virtual int32_t CORVANE_METHOD GetCellState(WrapperCell* cell) = 0;    // slot 7
    virtual const char* CORVANE_METHOD GetCellText(uint32_t ignored) = 0;  // slot 8
    virtual uint32_t CORVANE_METHOD GetCellFlag(WrapperCell* cell) = 0;    // slot 9
    virtual void CORVANE_METHOD SetCellFlag(WrapperCell* cell) = 0;        // slot 10
    virtual void CORVANE_METHOD SetCellView(WrapperCell* cell, int32_t reference_width,
                                            int32_t reference_height, int32_t cell_width,
                                            int32_t cell_height, uint8_t facing) = 0;  // slot 11
    virtual void CORVANE_METHOD TrackCell(WrapperCell* cell) = 0;                      // slot 12

protected:
    ~ICorvaneWrapper() = default;
};

// The library's own build defines CORVANE_BUILDING_LIBRARY and exports; a game that links the
// import library gets the direct import, and one that loads the DLL only uses the typedef below.
#if defined(_WIN32)
#if defined(CORVANE_BUILDING_LIBRARY)
#define CORVANE_EXPORT __declspec(dllexport)
#else
#define CORVANE_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CORVANE_EXPORT __attribute__((visibility("default")))
#else
#define CORVANE_EXPORT
#endif

// The library's single export: the same object on every call, never null. The name stays
// unmangled on both targets.
extern "C" CORVANE_EXPORT ICorvaneWrapper* CORVANE_CDECL GetICorvaneWrapper();
extern "C" typedef ICorvaneWrapper*(CORVANE_CDECL* GetICorvaneWrapperFn)();

#endif
