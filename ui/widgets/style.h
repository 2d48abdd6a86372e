/*
 * Holds styling data as plain structs and enums, with toValue and name to turn them into what
 * props can hold. In a text style, an empty optional or an empty font family means unset, which is
 * what lets merge lay one style over another. Several enums are tied by their order to string
 * tables in style.cc.
 */
#pragma once

// Small value types that primitives carry as props: colours, text styles, alignment.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/channels/value.h"
#include "ui/render/geometry.h"

namespace ui {

// 0xAARRGGBB.
struct Color {
  // Opaque black unless told otherwise.
  std::uint32_t argb = 0xFF000000;

  constexpr Color() = default;
  // Explicit, so that a plain integer does not turn into a colour unnoticed.
  constexpr explicit Color(std::uint32_t value) : argb(value) {}
  constexpr std::uint8_t alpha() const { return argb >> 24; }
  constexpr std::uint8_t red() const { return (argb >> 16) & 0xFF; }
  constexpr std::uint8_t green() const { return (argb >> 8) & 0xFF; }
  constexpr std::uint8_t blue() const { return argb & 0xFF; }
  Color withOpacity(double opacity) const;
  // Widened to 64 bits so that the number stays positive: 0xFF000000 goes out as 4278190080.
  Value toValue() const { return Value(std::int64_t(argb)); }
  friend constexpr bool operator==(Color, Color) = default;
};

// The enumerators' values are the weights themselves, and TextStyle::toValue sends them as they
// are: bold goes out as 700.
enum class FontWeight {
  w100 = 100,
  w200 = 200,
  w300 = 300,
  normal = 400,
  w500 = 500,
  semiBold = 600,
  bold = 700,
  w800 = 800,
  w900 = 900
};

// Unset fields come from the theme's default text style.
struct TextStyle {
  std::optional<double> fontSize;
  std::optional<FontWeight> fontWeight;
  std::optional<Color> color;
  std::optional<double> height;
  std::optional<double> letterSpacing;
  // False counts as unset for both flags: merge cannot clear them and toValue leaves them out.
  bool italic = false;
  bool underline = false;
  std::string fontFamily;

  // `other`'s set fields over this style's.
  TextStyle merge(const TextStyle& other) const;
  Value toValue() const;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A new enumerator or a changed order here needs the same change in the name tables in style.cc.
// MainAxisSize and Axis are picked by comparison instead.
enum class TextAlign { start, center, end, justify };
enum class MainAxisAlignment { start, center, end, spaceBetween, spaceAround, spaceEvenly };
enum class CrossAxisAlignment { start, center, end, stretch };
enum class MainAxisSize { max, min };
enum class Axis { vertical, horizontal };
enum class BoxFit { contain, fill, cover, fitWidth, fitHeight, none };

// -1 to 1 on each axis; (0, 0) is the centre.
struct Alignment {
  // y grows downwards: the top is -1 and the bottom 1.
  double x = 0;
  double y = 0;
  static constexpr Alignment center() { return {0, 0}; }
  static constexpr Alignment topLeft() { return {-1, -1}; }
  static constexpr Alignment topCenter() { return {0, -1}; }
  static constexpr Alignment bottomCenter() { return {0, 1}; }
  static constexpr Alignment centerLeft() { return {-1, 0}; }
  static constexpr Alignment centerRight() { return {1, 0}; }
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

Value toValue(const EdgeInsets& insets);
Value toValue(const Rect& rect);
Value toValue(Alignment alignment);
// The names are string literals, so the pointers stay valid and nobody frees them.
const char* name(TextAlign v);
const char* name(MainAxisAlignment v);
const char* name(CrossAxisAlignment v);
const char* name(MainAxisSize v);
const char* name(Axis v);
const char* name(BoxFit v);

}  // namespace ui
