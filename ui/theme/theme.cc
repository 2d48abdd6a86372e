/*
 * Derives a light or dark colour scheme, and the text styles that go with it, from one seed
 * colour. The seed is taken apart into lightness, hue and chroma; palettes built from hue and
 * chroma then give each role a colour at a fixed tone. ThemeData::fromSeed() lets the caller
 * adjust the scheme before text and background are taken from it. The toValue() methods turn the
 * result into nested maps, and Theme::of() finds the theme for a context or falls back to a
 * built-in one.
 */
#include "ui/theme/theme.h"

#include <algorithm>
#include <cmath>

#include "ui/widgets/element.h"

namespace ui {

namespace {

// CIE L*a*b* around D65: tone is L*, as in Material's tonal palettes.
struct Lab {
  double l, a, b;
};

// Takes a channel from 0 to 255 and returns linear light from 0 to 1: 128 gives about 0.216.
double toLinear(double c) {
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The result is neither rounded nor clamped, so fromLab() can tell a colour outside sRGB. Negative
// input takes the straight branch and never reaches pow().
double fromLinear(double c) {
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return c * 255.0;
}
// Near black a straight line replaces the cube root, whose slope would grow without bound. The two
// meet at 216/24389, where both give 6/29.
double labF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double labInv(double f) {
  // The cube of f falls on the same side of the threshold as the t that labF() started from, so
  // both functions pick the same branch.
  double t = f * f * f;
  return t > 216.0 / 24389 ? t : (116 * f - 16) / (24389.0 / 27);
}
// The white point. Dividing by it makes white come out at L* 100 with a and b close to 0.
constexpr double kWx = 0.95047, kWy = 1.0, kWz = 1.08883;

Lab toLab(Color c) {
  double r = toLinear(c.red()), g = toLinear(c.green()), b = toLinear(c.blue());
  double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
  double fx = labF(x / kWx), fy = labF(y / kWy), fz = labF(z / kWz);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Returns false and leaves `out` unchanged when the colour does not fit sRGB.
bool fromLab(const Lab& lab, Color& out) {
  double fy = (lab.l + 16) / 116, fx = fy + lab.a / 500, fz = fy - lab.b / 200;
  double x = kWx * labInv(fx), y = kWy * labInv(fy), z = kWz * labInv(fz);
  double rgb[3] = {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                   0.0557 * x - 0.2040 * y + 1.0570 * z};
  std::uint32_t v = 0xFF000000;
  for (int i = 0; i < 3; ++i) {
    double c = fromLinear(rgb[i]);
    // Half a step beyond either end still rounds to a valid channel: 255.3 is clamped to 255,
    // while 256 is refused.
    if (c < -0.5 || c > 255.5) return false;
    // Red, green and blue are shifted by 16, 8 and 0 bits, below the opaque alpha.
    v |= std::uint32_t(std::lround(std::clamp(c, 0.0, 255.0))) << (16 - 8 * i);
  }
  out = Color(v);
  return true;
}

// A palette: one hue and chroma; a tone is the colour of that L*, with the chroma reduced
// until it fits sRGB.
struct Palette {
  double hue, chroma;
  Color tone(double t) const {
    // Tone and hue stay fixed while chroma falls by 1 a try: 48, 47 and so on. Close to tone 0 or
    // 100 hardly any chroma fits, so those colours end up almost grey.
    for (double c = chroma; c >= 0; c -= 1) {
      Color out;
      if (fromLab({t, c * std::cos(hue), c * std::sin(hue)}, out)) return out;
    }
    // Reached when no try fits. A chroma of 48.6 steps down to 0.6 and never tries 0 itself.
    Color grey;
    fromLab({t, 0, 0}, grey);
    return grey;
  }
};

}  // namespace

ColorScheme ColorScheme::fromSeed(Color seed, Brightness brightness) {
  Lab lab = toLab(seed);
  // Only hue and chroma are used. The seed's own lightness is dropped, so primary is in general
  // not the seed colour itself.
  double hue = std::atan2(lab.b, lab.a);
  double chroma = std::hypot(lab.a, lab.b);
  const double third = 60.0 * M_PI / 180.0;
  // A dull seed is raised to chroma 48 for primary, while the other chromas are fixed. Hues are in
  // radians: tertiary is turned 60 degrees from the seed, and error stays at 25 degrees whatever
  // the seed.
  Palette primary{hue, std::max(chroma, 48.0)}, secondary{hue, 16}, tertiary{hue + third, 24},
      neutral{hue, 4}, neutralVariant{hue, 8}, error{25.0 * M_PI / 180.0 + 0.0, 84};
  bool light = brightness == Brightness::light;
  // Picks the light or the dark tone. A colour and its "on" colour are kept far apart for
  // contrast: primary and onPrimary are 40 and 100 in light, 80 and 20 in dark, 60 apart both
  // times.
  auto t = [light](double l, double d) { return light ? l : d; };
  ColorScheme s;
  s.brightness = brightness;
  s.primary = primary.tone(t(40, 80));
  s.onPrimary = primary.tone(t(100, 20));
  s.primaryContainer = primary.tone(t(90, 30));
  s.onPrimaryContainer = primary.tone(t(10, 90));
  s.secondary = secondary.tone(t(40, 80));
  s.onSecondary = secondary.tone(t(100, 20));
  s.secondaryContainer = secondary.tone(t(90, 30));
  s.onSecondaryContainer = secondary.tone(t(10, 90));
  s.tertiary = tertiary.tone(t(40, 80));
  s.onTertiary = tertiary.tone(t(100, 20));
  s.tertiaryContainer = tertiary.tone(t(90, 30));
  s.onTertiaryContainer = tertiary.tone(t(10, 90));
  s.error = error.tone(t(40, 80));
  s.onError = error.tone(t(100, 20));
  s.errorContainer = error.tone(t(90, 30));
  s.onErrorContainer = error.tone(t(10, 90));
  s.surface = neutral.tone(t(98, 6));
  s.onSurface = neutral.tone(t(10, 90));
  s.onSurfaceVariant = neutralVariant.tone(t(30, 80));
  s.outline = neutralVariant.tone(t(50, 60));
  s.outlineVariant = neutralVariant.tone(t(80, 30));
  // From lowest to highest the containers move away from the extreme: light goes down from 100 to
  // 90, dark goes up from 4 to 22.
  s.surfaceContainerLowest = neutral.tone(t(100, 4));
  s.surfaceContainerLow = neutral.tone(t(96, 10));
  s.surfaceContainer = neutral.tone(t(94, 12));
  s.surfaceContainerHigh = neutral.tone(t(92, 17));
  s.surfaceContainerHighest = neutral.tone(t(90, 22));
  s.inverseSurface = neutral.tone(t(20, 90));
  s.onInverseSurface = neutral.tone(t(95, 20));
  // Primary's own two tones swapped, to suit inverseSurface, which is dark in a light scheme and
  // light in a dark one.
  s.inversePrimary = primary.tone(t(80, 40));
  s.shadow = Color(0xFF000000);
  s.scrim = Color(0xFF000000);
  return s;
}

Value ColorScheme::toValue() const {
  // Readers find the colours by these keys, so renaming one breaks them, and a new field reaches
  // them only when it is added here.
  return Map{{"brightness", brightness == Brightness::light ? "light" : "dark"},
             {"primary", primary.toValue()},
             {"onPrimary", onPrimary.toValue()},
             {"primaryContainer", primaryContainer.toValue()},
             {"onPrimaryContainer", onPrimaryContainer.toValue()},
             {"secondary", secondary.toValue()},
             {"onSecondary", onSecondary.toValue()},
             {"secondaryContainer", secondaryContainer.toValue()},
             {"onSecondaryContainer", onSecondaryContainer.toValue()},
             {"tertiary", tertiary.toValue()},
             {"tertiaryContainer", tertiaryContainer.toValue()},
             {"error", error.toValue()},
             {"onError", onError.toValue()},
             {"errorContainer", errorContainer.toValue()},
             {"onErrorContainer", onErrorContainer.toValue()},
             {"surface", surface.toValue()},
             {"onSurface", onSurface.toValue()},
             {"onSurfaceVariant", onSurfaceVariant.toValue()},
             {"outline", outline.toValue()},
             {"outlineVariant", outlineVariant.toValue()},
             {"surfaceContainerLow", surfaceContainerLow.toValue()},
             {"surfaceContainer", surfaceContainer.toValue()},
             {"surfaceContainerHigh", surfaceContainerHigh.toValue()},
             {"surfaceContainerHighest", surfaceContainerHighest.toValue()},
             {"inverseSurface", inverseSurface.toValue()},
             {"onInverseSurface", onInverseSurface.toValue()}};
}

TextTheme TextTheme::standard(const ColorScheme& s) {
  auto style = [&](double size, FontWeight weight) {
    TextStyle t;
    t.fontSize = size;
    t.fontWeight = weight;
    t.color = s.onSurface;
    return t;
  };
  using W = FontWeight;
  // The styles fill the fields by position, so this order has to follow the declaration in
  // TextTheme.
  return {style(24, W::normal), style(22, W::normal), style(16, W::w500),   style(14, W::w500),
          style(16, W::normal), style(14, W::normal), style(12, W::normal), style(14, W::w500),
          style(12, W::w500),   style(11, W::w500)};
}

Value TextTheme::toValue() const {
  return Map{{"headlineSmall", headlineSmall.toValue()}, {"titleLarge", titleLarge.toValue()},
             {"titleMedium", titleMedium.toValue()},     {"titleSmall", titleSmall.toValue()},
             {"bodyLarge", bodyLarge.toValue()},         {"bodyMedium", bodyMedium.toValue()},
             {"bodySmall", bodySmall.toValue()},         {"labelLarge", labelLarge.toValue()},
             {"labelMedium", labelMedium.toValue()},     {"labelSmall", labelSmall.toValue()}};
}

ThemeData ThemeData::fromSeed(Color seed, Brightness brightness,
                              const std::function<void(ColorScheme&)>& adjust) {
  ThemeData data;
  data.colorScheme = ColorScheme::fromSeed(seed, brightness);
  // Runs before the text theme and background are made, so a changed onSurface reaches every text
  // style and a changed surface the scaffold. An empty function is allowed.
  if (adjust) adjust(data.colorScheme);
  data.textTheme = TextTheme::standard(data.colorScheme);
  data.scaffoldBackground = data.colorScheme.surface;
  return data;
}

Value ThemeData::toValue() const {
  return Map{{"colors", colorScheme.toValue()},
             {"text", textTheme.toValue()},
             {"scaffoldBackground", scaffoldBackground.toValue()}};
}

const ThemeData& Theme::of(BuildContext& context) {
  if (const Theme* theme = context.dependOn<Theme>()) return theme->data();
  // Built once, on the first call without a Theme above the context, and kept until the program
  // ends, so the returned reference stays valid.
  static const ThemeData fallback = ThemeData::fromSeed(Color(0xFF6750A4), Brightness::light);
  return fallback;
}

}  // namespace ui
