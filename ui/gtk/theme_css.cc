/*
 * Turns the core's theme into a palette and a CSS sheet for the controls below a CSS node named
 * skelvanview. One palette and one style provider serve the whole process. applyTheme() reads a
 * theme over the default colours and, when the result differs from the stored one, keeps it and
 * reloads the sheet; installTheme() creates the provider and fills it from the palette in place by
 * then. The two may come in either order: a theme that arrives first waits in the palette.
 */
#include "ui/gtk/theme_css.h"

#include <cstdio>
#include <string>

#include "ui/gtk/props_read.h"

namespace ui::gtk {

namespace {

Palette current;
// Null until installTheme() has run; reload() and installTheme() both go by this.
GtkCssProvider* provider = nullptr;

// Moves the alpha from the top byte to the last place, as a fraction: 0x14171D1A becomes
// rgba(23,29,26,0.078).
std::string css(std::uint32_t argb) {
  // The longest result, "rgba(255,255,255,1.000)", takes 24 bytes with its terminator.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF,
                (argb >> 8) & 0xFF, argb & 0xFF, ((argb >> 24) & 0xFF) / 255.0);
  return buffer;
}

// Order matters here: between selectors of equal weight the later rule wins, so the general button
// rule comes first and the states follow the kinds they change.
std::string styleSheet(const Palette& p) {
  std::string s;
  auto rule = [&s](const std::string& selector, const std::string& body) {
    s += selector + " {" + body + "}\n";
  };
  rule("skelvanview", "color: " + css(p.onSurface) + "; font-size: 14px;");
  rule("skelvanview button",
       "background-image: none; box-shadow: none; text-shadow: none; border-radius: 20px;"
       "min-height: 40px; padding: 0 24px; border: none; outline-color: " +
           css(p.primary) + ";");
  rule("skelvanview button.filled",
       "background-color: " + css(p.primary) + "; color: " + css(p.onPrimary) + ";");
  // A hovered button with a container keeps it under the state layer; a plain layer over
  // nothing shows the page through it, almost black in the dark theme.
  auto hoverLayer = [&rule](const std::string& kind, std::uint32_t on) {
    // Replaces the colour's own alpha with 0x14, 20/255 or about 8%.
    const std::string layer = css((on & 0xFFFFFF) | 0x14000000);
    // CSS paints a background image above the background colour, so the container's colour stays
    // visible below. Two equal stops make the gradient a flat layer.
    rule("skelvanview button." + kind + ":hover",
         "background-image: linear-gradient(" + layer + ", " + layer + ");");
  };
  hoverLayer("filled", p.onPrimary);
  rule("skelvanview button.tonal", "background-color: " + css(p.secondaryContainer) +
                                       "; color: " + css(p.onSecondaryContainer) + ";");
  hoverLayer("tonal", p.onSecondaryContainer);
  rule("skelvanview button.outlined", "background-color: transparent; color: " + css(p.primary) +
                                          "; border: 1px solid " + css(p.outline) + ";");
  rule("skelvanview button.text",
       "background-color: transparent; color: " + css(p.primary) + "; padding: 0 12px;");
  rule("skelvanview button.icon", "background-color: transparent; color: " +
                                      css(p.onSurfaceVariant) + "; min-width: 40px; padding: 0;");
  rule("skelvanview button.chip",
       "background-color: transparent; color: " + css(p.onSurfaceVariant) + "; border: 1px solid " +
           css(p.outline) + "; border-radius: 8px; min-height: 32px; padding: 0 16px;");
  rule("skelvanview button.fab",
       "background-color: " + css(p.primaryContainer) + "; color: " + css(p.onPrimaryContainer) +
           "; border-radius: 16px; min-width: 56px; min-height: 56px; padding: 0 16px;"
           "box-shadow: 0 2px 6px rgba(0,0,0,0.3);");
  // These buttons have a transparent background, so the layer can be the background colour itself.
  // For a kind that has a container it would replace the container's colour, hence the exclusions.
  rule("skelvanview button:hover:not(.filled):not(.fab):not(.tonal)",
       "background-color: " + css((p.onSurface & 0xFFFFFF) | 0x14000000) + ";");
  // Weighs as much as the rules of the single kinds, such as button.filled, and overrides their
  // colours by coming after them. The alphas are 31/255, about 12%, for the fill and 97/255, about
  // 38%, for the label.
  rule("skelvanview button:disabled",
       "background-color: " + css((p.onSurface & 0xFFFFFF) | 0x1F000000) +
           "; color: " + css((p.onSurface & 0xFFFFFF) | 0x61000000) + ";");
  // Takes the grey fill back for two kinds that have no container; the faded label colour of the
  // rule above still holds.
  rule("skelvanview button.text:disabled, skelvanview button.icon:disabled",
       "background-color: transparent;");
  rule("skelvanview entry.bare",
       "border: none; background: transparent; box-shadow: none; padding: 0; min-height: 24px; "
       "color: " +
           css(p.onSurface) + ";");
  // A text view has an inner CSS node, text, with a background of its own, so both nodes must be
  // made transparent.
  rule("skelvanview textview.bare, skelvanview textview.bare text",
       "background: transparent; color: " + css(p.onSurface) + ";");
  rule("skelvanview switch:checked",
       "background-color: " + css(p.primary) + "; border-color: " + css(p.primary) + ";");
  rule("skelvanview check:checked, skelvanview radio:checked",
       "background-image: none; background-color: " + css(p.primary) +
           "; color: " + css(p.onPrimary) + "; border-color: " + css(p.primary) + ";");
  rule("skelvanview scale highlight",
       "background-image: none; background-color: " + css(p.primary) +
           "; border-color: " + css(p.primary) + ";");
  rule("skelvanview scale slider", "background-image: none; background-color: " + css(p.primary) +
                                       "; border-color: " + css(p.primary) + ";");
  rule("skelvanview .segmented button",
       "border-radius: 0; border: 1px solid " + css(p.outline) +
           "; background-color: transparent; color: " + css(p.onSurface) + "; padding: 0 12px;");
  rule("skelvanview .segmented button:checked",
       "background-color: " + css(p.secondaryContainer) + ";");
  // The extra :first-child outweighs the square corners set for the whole group, rounding the
  // outer end.
  rule("skelvanview .segmented button:first-child", "border-radius: 20px 0 0 20px;");
  rule("skelvanview .segmented button:last-child", "border-radius: 0 20px 20px 0;");
  rule("skelvanview combobox button",
       "border: 1px solid " + css(p.outline) +
           "; border-radius: 4px; background-color: transparent; color: " + css(p.onSurface) +
           "; padding: 0 12px;");
  rule("skelvanview scrolledwindow, skelvanview viewport",
       "background: transparent; border: none;");
  rule("skelvanview .tabs button", "border-radius: 0; background: transparent; color: " +
                                       css(p.onSurfaceVariant) + "; padding: 0 16px;");
  // The inset shadow draws a 3px line along the bottom edge without taking space, so a tab keeps
  // its size when it is selected.
  rule("skelvanview .tabs button:checked",
       "color: " + css(p.primary) + "; box-shadow: inset 0 -3px " + css(p.primary) + ";");
  rule("skelvanview .tile-title", "font-size: 16px;");
  rule("skelvanview .tile-subtitle", "color: " + css(p.onSurfaceVariant) + ";");
  rule("skelvanview .dialog-title", "font-size: 24px;");
  rule("skelvanview .dialog-content", "color: " + css(p.onSurfaceVariant) + ";");
  rule("skelvanview .message-bar", "color: " + css(p.onInverseSurface) + ";");
  rule("skelvanview .message-bar button", "color: " + css(p.inversePrimary) + ";");
  // Has no skelvanview in front, because GTK shows tooltips in a window of their own, outside the
  // view.
  rule("tooltip", "border-radius: 4px;");
  return s;
}

// Does nothing before the provider exists. Loading replaces what the provider held, so the whole
// sheet is built each time.
void reload() {
  if (provider) gtk_css_provider_load_from_data(provider, styleSheet(current).c_str(), -1, nullptr);
}

}  // namespace

// The reference stays valid, and applyTheme() assigns to the same object: a caller that needs the
// old colours after a change must copy them.
const Palette& palette() { return current; }

// Views call this whenever they are realized, so a repeated call has to be harmless. It returns at
// once, even for a different screen.
void installTheme(GdkScreen* screen) {
  if (provider) return;
  provider = gtk_css_provider_new();
  reload();
  // This priority outranks the desktop theme, but leaves the user's own CSS the last word.
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void applyTheme(const Value& theme) {
  if (!theme.isMap()) return;
  const Value* colors = theme.find(Value("colors"));
  // Starts from the defaults and not from the current palette: a theme that leaves out "primary"
  // gets 0xFF006C46, whatever the theme before it had.
  Palette p;
  if (colors && colors->isMap()) {
    auto take = [&](const char* name, std::uint32_t& field) {
      if (const Value* v = colors->find(Value(name)); v && colorValue(*v)) field = *colorValue(*v);
    };
    take("primary", p.primary);
    take("onPrimary", p.onPrimary);
    take("primaryContainer", p.primaryContainer);
    take("onPrimaryContainer", p.onPrimaryContainer);
    take("secondaryContainer", p.secondaryContainer);
    take("onSecondaryContainer", p.onSecondaryContainer);
    take("error", p.error);
    take("errorContainer", p.errorContainer);
    take("surface", p.surface);
    take("onSurface", p.onSurface);
    take("onSurfaceVariant", p.onSurfaceVariant);
    take("outline", p.outline);
    take("outlineVariant", p.outlineVariant);
    take("surfaceContainerLow", p.surfaceContainerLow);
    take("surfaceContainer", p.surfaceContainer);
    take("surfaceContainerHigh", p.surfaceContainerHigh);
    take("surfaceContainerHighest", p.surfaceContainerHighest);
    take("inverseSurface", p.inverseSurface);
    take("onInverseSurface", p.onInverseSurface);
    take("inversePrimary", p.inversePrimary);
  }
  // Must follow the reading of "surface", so that a theme without a scaffold colour of its own
  // gets its new surface and not the default one.
  p.scaffoldBackground = p.surface;
  if (const Value* bg = theme.find(Value("scaffoldBackground")); bg && colorValue(*bg)) {
    p.scaffoldBackground = *colorValue(*bg);
  }
  // An equal palette would give the same sheet; returning here saves GTK from parsing it and
  // styling the widgets again.
  if (p == current) return;
  current = p;
  reload();
}

}  // namespace ui::gtk
