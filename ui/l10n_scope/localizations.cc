/*
 * Turns a system language tag into a locale, picks a supported one and hands widgets the texts
 * that fit it. Localizations takes its texts from Catalogues when it is built, so one type and
 * locale tag give the same object across rebuilds. The change check compares those pointers, and a
 * lookup finds its texts by their C++ type.
 */
#include "ui/l10n_scope/localizations.h"

#include "ui/widgets/element.h"

namespace ui {

Locale Locale::parse(const std::string& tag) {
  // For "ru_RU.UTF-8" the split is at 2 and leaves "RU.UTF-8", which the cut at the dot turns into
  // "RU".
  auto sep = tag.find_first_of("-_");
  if (sep == std::string::npos) return {tag, ""};
  std::string country = tag.substr(sep + 1);
  auto dot = country.find_first_of(".@");
  if (dot != std::string::npos) country = country.substr(0, dot);
  return {tag.substr(0, sep), country};
}

Locale resolveLocale(const std::optional<Locale>& system, const std::vector<Locale>& supported) {
  if (supported.empty()) return system.value_or(Locale{"en", ""});
  if (system) {
    for (const auto& l : supported) {
      if (l == *system) return l;
    }
    // A second pass, so that a later exact match beats an earlier one of the same language.
    for (const auto& l : supported) {
      if (l.language == system->language) return l;
    }
  }
  return supported.front();
}

std::shared_ptr<const void> Catalogues::load(const LocalizationsDelegate& delegate,
                                             const Locale& locale) {
  // A missing key gets a null entry here, so a load that throws or returns null is tried again
  // next time.
  auto& loaded = loaded_[{delegate.type(), locale.tag()}];
  if (!loaded) loaded = delegate.load(locale);
  return loaded;
}

Localizations::Localizations(Locale locale,
                             std::vector<std::shared_ptr<const LocalizationsDelegate>> delegates,
                             Catalogues& catalogues, WidgetPtr child)
    : InheritedWidget(std::move(child)), locale_(std::move(locale)) {
  for (const auto& d : delegates) {
    if (d->isSupported(locale_)) loaded_.emplace_back(d->type(), catalogues.load(*d, locale_));
  }
}

// The same catalogues notify nobody, whichever delegate objects brought them.
bool Localizations::updateShouldNotify(const InheritedWidget& old) const {
  const auto& o = static_cast<const Localizations&>(old);
  return !(o.locale_ == locale_) || o.loaded_ != loaded_;
}

Locale Localizations::localeOf(BuildContext& context) {
  const Localizations* l = context.dependOn<Localizations>();
  return l ? l->locale_ : Locale{"en", ""};
}

const void* Localizations::resourceOf(BuildContext& context, std::type_index type) {
  const Localizations* l = context.dependOn<Localizations>();
  if (!l) return nullptr;
  for (const auto& [t, resource] : l->loaded_) {
    if (t == type) return resource.get();
  }
  return nullptr;
}

}  // namespace ui
