// The interface as a game declares it on its side: its own class of the same shape. Calling the
// wrapper through it checks that every operation sits in the slot the game calls.
#ifndef CORVANE_TESTS_WRAPPER_GAME_SIDE_INTERFACE_H
#define CORVANE_TESTS_WRAPPER_GAME_SIDE_INTERFACE_H

#include <cstdint>

#include "corvane/wrapper.h"

class GameSideInterface {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Unused2() = 0;
    virtual void Unused3(uint32_t) = 0;
    virtual void Send(uint32_t) = 0;
    virtual WrapperCell* Create(CellSelectedCallback, CellReadyCallback, uint32_t, void*) = 0;
    virtual void Free(WrapperCell*) = 0;
    virtual int32_t State(WrapperCell*) = 0;
    virtual const char* Text(uint32_t) = 0;
    virtual uint32_t Flag(WrapperCell*) = 0;
    virtual void Mark(WrapperCell*) = 0;
    virtual void View(WrapperCell*, int32_t, int32_t, int32_t, int32_t, uint8_t) = 0;
    virtual void Track(WrapperCell*) = 0;

protected:
    ~GameSideInterface() = default;
};

inline GameSideInterface& as_game_side(ICorvaneWrapper* wrapper) {
    return *reinterpret_cast<GameSideInterface*>(wrapper);
}

#endif
