#pragma once

// The language of the widgets below: a locale and the texts of each delegate for it. The
// app's catalogue is one delegate; screens read it with Localizations::of<T>(context).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "ui/widgets/widget.h"

namespace ui {

struct Locale {
  std::string language;  // "en"
  std::string country;   // "US", or empty
  std::string tag() const { return country.empty() ? language : language + "-" + country; }
  static Locale parse(const std::string& tag);  // "en-US", "en_US" or "en"
  friend bool operator==(const Locale&, const Locale&) = default;
};

// Loads the texts of type `type()` for a locale.
class LocalizationsDelegate {
 public:
  virtual ~LocalizationsDelegate() = default;
  virtual std::type_index type() const = 0;
  virtual bool isSupported(const Locale& locale) const = 0;
  virtual std::shared_ptr<const void> load(const Locale& locale) const = 0;
};

template <class T>
class TypedLocalizationsDelegate : public LocalizationsDelegate {
 public:
  std::type_index type() const final { return typeid(T); }
};

using LocaleResolution = std::function<Locale(const std::optional<Locale>& system,
                                              const std::vector<Locale>& supported)>;

// The first supported locale of the same language, else the first supported one.
Locale resolveLocale(const std::optional<Locale>& system, const std::vector<Locale>& supported);

// Every catalogue loaded, one per texts type and locale, kept as long as this lives (the app
// keeps one for its whole life): a reference to texts that a page, a menu or dialog builder or
// a coroutine took stays valid through every rebuild and locale change.
class Catalogues {
 public:
  std::shared_ptr<const void> load(const LocalizationsDelegate& delegate, const Locale& locale);

 private:
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<const void>> loaded_;
};

class Localizations : public InheritedWidget {
 public:
  // Takes the texts of each delegate for `locale` from `catalogues`, loading what is missing.
  Localizations(Locale locale, std::vector<std::shared_ptr<const LocalizationsDelegate>> delegates,
                Catalogues& catalogues, WidgetPtr child);
  const Locale& locale() const { return locale_; }
  bool updateShouldNotify(const InheritedWidget& old) const override;

  static Locale localeOf(BuildContext& context);
  // The texts of type T for the current locale; null when no delegate provides them.
  template <class T>
  static const T* of(BuildContext& context) {
    return static_cast<const T*>(resourceOf(context, typeid(T)));
  }
  // The same by reference, for screens, whose catalogue is always there: throws
  // std::logic_error when no delegate provides T.
  template <class T>
  static const T& textsOf(BuildContext& context) {
    if (const T* texts = of<T>(context)) return *texts;
    throw std::logic_error("no localizations delegate provides the texts asked for");
  }

 private:
  static const void* resourceOf(BuildContext& context, std::type_index type);
  Locale locale_;
  std::vector<std::pair<std::type_index, std::shared_ptr<const void>>> loaded_;
};

}  // namespace ui
