// A set over an enumeration, as the system's option sets are: one bit per
// ordinal (ordinals below 64).
#pragma once
#include <cstdint>
#include <initializer_list>

namespace zt {

// A set over an enumeration E, stored as one bit per ordinal in a 64-bit word, so every ordinal
// must be below 64 for Bit's shift to stay in range. Include and Exclude return the set, so calls
// can be chained. The operators +, - and * give union, difference and intersection, and ==
// compares the bits.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }

  constexpr bool Contains(E e) const { return (fBits & Bit(e)) != 0; }
  constexpr TSet& Include(E e) {
    fBits |= Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    fBits &= ~Bit(e);
    return *this;
  }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr uint64_t Bits() const { return fBits; }
  static constexpr TSet FromBits(uint64_t bits) {
    TSet s;
    s.fBits = bits;
    return s;
  }

  constexpr TSet operator+(TSet o) const { return FromBits(fBits | o.fBits); }
  constexpr TSet operator-(TSet o) const { return FromBits(fBits & ~o.fBits); }
  constexpr TSet operator*(TSet o) const { return FromBits(fBits & o.fBits); }
  constexpr bool operator==(const TSet& o) const = default;

 private:
  static constexpr uint64_t Bit(E e) { return uint64_t(1) << static_cast<unsigned>(e); }
  uint64_t fBits = 0;
};

}  // namespace zt
