// Access to data that the audio thread and the main thread share.
//
// While a song plays, the audio callback and the main thread read and write
// the same plain records (voice registers, oscillators, play position, wave
// slots, mute flags) without a lock. Every such item is a byte or an aligned
// 16- or 32-bit word, and no consistency between items is needed, so a
// relaxed atomic load or store of the single item is all that is required:
// on the machines we run on it compiles to an ordinary move, yet it keeps
// the compiler from tearing or caching the access and makes the sharing
// visible to the thread sanitizer.
//
// Only accesses that can meet the other thread go through these two; the
// owner reading its own data uses it plainly.
#pragma once

#include <atomic>

#ifdef __cpp_lib_atomic_ref
template <class T> inline T peek(const T &item)
{
    return std::atomic_ref<T>(const_cast<T &>(item)).load(std::memory_order_relaxed);
}

template <class T, class V> inline void poke(T &item, V value)
{
    std::atomic_ref<T>(item).store(static_cast<T>(value), std::memory_order_relaxed);
}
#else
// The web page's C++ library predates atomic_ref; the compiler's builtins
// are the same single relaxed access.
template <class T> inline T peek(const T &item)
{
    return __atomic_load_n(&item, __ATOMIC_RELAXED);
}

template <class T, class V> inline void poke(T &item, V value)
{
    __atomic_store_n(&item, static_cast<T>(value), __ATOMIC_RELAXED);
}
#endif
