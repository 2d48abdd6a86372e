#pragma once

// Colours and text styles of the app, light and dark, for the widgets below a Theme.
// The renderer gets the active theme through the "app" node (app.h) and turns it into CSS.

#include <functional>

#include "ui/widgets/style.h"
#include "ui/widgets/widget.h"

namespace ui {

enum class Brightness { light, dark };
enum class ThemeMode { system, light, dark };

struct ColorScheme {
  Brightness brightness = Brightness::light;
  Color primary, onPrimary, primaryContainer, onPrimaryContainer;
  Color secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  Color tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  Color error, onError, errorContainer, onErrorContainer;
  Color surface, onSurface, onSurfaceVariant, outline, outlineVariant;
  Color surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  Color inverseSurface, onInverseSurface, inversePrimary, shadow, scrim;

  // Tonal palettes around the seed's hue, tones as in Material 3 (primary 40 light, 80 dark…).
  static ColorScheme fromSeed(Color seed, Brightness brightness);
  Value toValue() const;
  friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

// Material 3 sizes; colours come from the scheme.
struct TextTheme {
  TextStyle headlineSmall, titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall,
      labelLarge, labelMedium, labelSmall;
  static TextTheme standard(const ColorScheme& scheme);
  Value toValue() const;
  friend bool operator==(const TextTheme&, const TextTheme&) = default;
};

struct ThemeData {
  ColorScheme colorScheme;
  TextTheme textTheme;
  Color scaffoldBackground;

  // From a seed; `adjust` sets the fixed overrides on the generated scheme.
  static ThemeData fromSeed(Color seed, Brightness brightness,
                            const std::function<void(ColorScheme&)>& adjust = {});
  Brightness brightness() const { return colorScheme.brightness; }
  Value toValue() const;
  friend bool operator==(const ThemeData&, const ThemeData&) = default;
};

class Theme : public InheritedWidget {
 public:
  Theme(ThemeData data, WidgetPtr child)
      : InheritedWidget(std::move(child)), data_(std::move(data)) {}
  const ThemeData& data() const { return data_; }
  bool updateShouldNotify(const InheritedWidget& old) const override {
    return !(static_cast<const Theme&>(old).data_ == data_);
  }
  // The nearest theme; a light theme from a neutral seed when there is none.
  static const ThemeData& of(BuildContext& context);

 private:
  ThemeData data_;
};

}  // namespace ui
