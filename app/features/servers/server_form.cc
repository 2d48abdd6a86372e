/*
 * Draws the server form, keeps what is typed, and turns it into a server on save. initState fills
 * the state from ServerFormFields::of; build draws text boxes bound to controllers, plus
 * drop-downs for two choices; save gathers everything with typed, lets serverFromForm check and
 * build the record, then either calls onSave or reports the problem. kTexts ties the members
 * edited in text boxes to a slot in texts_ and to a widget key, so loading, drawing and collecting
 * use the same index.
 */
#include "app/features/servers/server_form.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "app/core/util/uuid.h"
#include "app/features/servers/server_form_fields.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Field = std::string ServerFormFields::*;

struct FormText {
  Field field;
  const char* key;
};
// The position here is also the position in texts_, whose size is taken from this table. A new
// text box needs an entry here, and initState and typed then cover it by themselves. vNetwork and
// vSecurity are absent because drop-downs hold them in network_ and security_.
constexpr FormText kTexts[] = {{&ServerFormFields::name, "name"},
                               {&ServerFormFields::host, "host"},
                               {&ServerFormFields::port, "port"},
                               {&ServerFormFields::wgPrivate, "wgPrivate"},
                               {&ServerFormFields::wgPeerPub, "wgPeerPub"},
                               {&ServerFormFields::wgAddress, "wgAddress"},
                               {&ServerFormFields::wgDns, "wgDns"},
                               {&ServerFormFields::wgPsk, "wgPsk"},
                               {&ServerFormFields::vUuid, "vUuid"},
                               {&ServerFormFields::vFlow, "vFlow"},
                               {&ServerFormFields::vSni, "vSni"},
                               {&ServerFormFields::vPbk, "vPbk"},
                               {&ServerFormFields::vSid, "vSid"}};

// Gives the slot of a member, for example 1 for host. The member must be in kTexts: the loop has
// no end check.
std::size_t indexOf(Field which) {
  std::size_t i = 0;
  while (kTexts[i].field != which) ++i;
  return i;
}

class ServerForm : public ui::StatefulWidget {
 public:
  ServerForm(std::optional<Server> initial, std::string submitLabel, ServerSaveFn onSave)
      : initial(std::move(initial)),
        submitLabel(std::move(submitLabel)),
        onSave(std::move(onSave)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  std::optional<Server> initial;
  std::string submitLabel;
  ServerSaveFn onSave;
};

// A drop-down over fixed choices; a stored value outside them is offered as it is.
ui::WidgetPtr choiceDropdown(const std::string& label, std::vector<std::string> items,
                             const std::string& value, const char* fallback,
                             std::function<void(std::string)> onChosen, const char* key) {
  // After this the value is surely in the list, so `selected` is a valid index and an unfamiliar
  // stored value is not swapped for another just by opening the form.
  if (std::find(items.begin(), items.end(), value) == items.end()) items.push_back(value);
  int selected = int(std::find(items.begin(), items.end(), value) - items.begin());
  return ui::Dropdown({.items = items,
                       .selected = selected,
                       .onChanged =
                           [items, fallback, onChosen = std::move(onChosen)](int i) {
                             // `items` was captured with the appended value included, so the index
                             // means the same here as in the drop-down; an index outside it yields
                             // `fallback`.
                             bool inRange = i >= 0 && i < int(items.size());
                             onChosen(inRange ? items[std::size_t(i)] : fallback);
                           },
                       .label = label,
                       .key = ui::Key(key)});
}

class ServerFormState : public ui::State<ServerForm> {
 public:
  // Copies the initial server into the state once; later edits live in this state, and rebuilds do
  // not reset them.
  void initState() override {
    auto f = ServerFormFields::of(widget().initial);
    proto_ = f.proto;
    network_ = f.vNetwork;
    security_ = f.vSecurity;
    for (std::size_t i = 0; i < std::size(kTexts); ++i) texts_[i].setText(f.*kTexts[i].field);
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& initial = widget().initial;
    // A stored server of another kind can be edited too, but just its name, host and port: the
    // protocol switch and the protocol fields are left out.
    bool ownKind = !initial || initial->as<WireGuardServer>() || initial->as<VlessServer>();
    bool vless = proto_ == ServerFormProto::vless;
    ui::Widgets children;
    if (ownKind) {
      // The button's index is cast to and from ServerFormProto, so the segments must stand in the
      // order of the enum's values. When editing, the callback is empty, so a stored server keeps
      // its protocol.
      children.push_back(ui::SegmentedButton(
          {.segments = {{"WireGuard"}, {"VLESS"}},
           .selected = {int(proto_)},
           .onTapped = initial ? std::function<void(int)>()
                               : [this](int i) { setState([&] { proto_ = ServerFormProto(i); }); },
           .key = ui::Key("proto")}));
    }
    children.push_back(field(&ServerFormFields::name, t.serversFieldName()));
    children.push_back(field(&ServerFormFields::host,
                             vless ? t.serversFieldAddress() : t.serversFieldEndpointHost()));
    children.push_back(field(&ServerFormFields::port, t.myServerPort(), ui::KeyboardKind::number,
                             false, portError_));
    if (ownKind) {
      // Text boxes of the protocol not shown keep their controllers in texts_, so switching back
      // and forth loses nothing typed.
      for (auto& w : vless ? vlessFields() : wireGuardFields(t)) children.push_back(std::move(w));
    }
    children.push_back(ui::SizedBox(std::nullopt, 24.0));
    children.push_back(ui::FilledButton({.onPressed = [this] { save(); },
                                         .child = ui::Text(widget().submitLabel),
                                         .autofocus = true,
                                         .key = ui::Key("save")}));
    return ui::SingleChildScrollView(
        {.child = ui::Padding(ui::EdgeInsets::all(16),
                              ui::Column({.children = std::move(children),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                          .mainAxisSize = ui::MainAxisSize::min}))});
  }

 private:
  ui::WidgetPtr field(Field which, std::string label,
                      ui::KeyboardKind keyboard = ui::KeyboardKind::text, bool hidden = false,
                      std::optional<std::string> error = std::nullopt) {
    return ui::Padding({0, 8, 0, 0}, ui::TextField({.controller = &controller(which),
                                                    .label = std::move(label),
                                                    .error = std::move(error),
                                                    .obscure = hidden,
                                                    .keyboard = keyboard,
                                                    .key = ui::Key(kTexts[indexOf(which)].key)}));
  }

  ui::Widgets wireGuardFields(const AppLocalizations& t) {
    using F = ServerFormFields;
    // The private key and the pre-shared key are obscured on screen.
    return {field(&F::wgPrivate, t.serversFieldPrivateKey(), ui::KeyboardKind::text, true),
            field(&F::wgPeerPub, t.serversFieldPeerPublicKey()),
            field(&F::wgAddress, t.serversFieldWgAddress()), field(&F::wgDns, t.serversFieldDns()),
            field(&F::wgPsk, t.serversFieldPsk(), ui::KeyboardKind::text, true)};
  }

  ui::Widgets vlessFields() {
    using F = ServerFormFields;
    ui::Widgets fields{field(&F::vUuid, "UUID"), field(&F::vFlow, "Flow"),
                       ui::SizedBox(std::nullopt, 8.0)};
    fields.push_back(choiceDropdown(
        "Network", {std::begin(kVlessNetworks), std::end(kVlessNetworks)}, network_, "tcp",
        [this](std::string v) { setState([&] { network_ = std::move(v); }); }, "vNetwork"));
    fields.push_back(ui::SizedBox(std::nullopt, 8.0));
    fields.push_back(choiceDropdown(
        "Security", {std::begin(kVlessSecurities), std::end(kVlessSecurities)}, security_, "none",
        [this](std::string v) { setState([&] { security_ = std::move(v); }); }, "vSecurity"));
    fields.push_back(ui::SizedBox(std::nullopt, 8.0));
    fields.push_back(field(&F::vSni, "SNI"));
    // Choosing another security hides these two boxes without clearing them; typed still collects
    // their text.
    if (security_ == "reality") {
      fields.push_back(field(&F::vPbk, "PublicKey (reality)"));
      fields.push_back(field(&F::vSid, "ShortId"));
    }
    return fields;
  }

  // Collects all slots, hidden ones included; serverFromForm picks those of the server's protocol.
  ServerFormFields typed() const {
    ServerFormFields f;
    f.proto = proto_;
    f.vNetwork = network_;
    f.vSecurity = security_;
    for (std::size_t i = 0; i < std::size(kTexts); ++i) f.*kTexts[i].field = texts_[i].text();
    return f;
  }

  void save() {
    // A fresh id is passed on every save but is used just for a new server; an edited one keeps
    // its own.
    auto built = serverFromForm(typed(), widget().initial, randomUuid());
    std::optional<std::string> portError;
    if (std::get_if<ServerFormProblem>(&built) &&
        std::get<ServerFormProblem>(built) == ServerFormProblem::portOutOfRange) {
      portError = ui::Localizations::of<AppLocalizations>(context())->serversPortRange();
    }
    // Compares first to avoid a needless rebuild. A save without a port range problem leaves
    // portError empty, which removes an earlier message.
    if (portError != portError_) setState([&] { portError_ = portError; });
    // Three outcomes: a server goes to onSave, an incomplete form shows a message, and a port out
    // of range does nothing here because its error already stands under the port box.
    ui::spawnFor(*this, [this, built = std::move(built)](ui::SafeContext c) -> ui::Task<void> {
      if (const auto* server = std::get_if<Server>(&built)) {
        auto saving = widget().onSave(c, *server);
        co_await std::move(saving);
      } else if (std::get<ServerFormProblem>(built) == ServerFormProblem::incomplete) {
        c.showMessage(c.texts<AppLocalizations>().serversFillFields());
      }
    });
  }

  ui::TextEditingController& controller(Field which) { return texts_[indexOf(which)]; }

  // Starting value that initState replaces with the one from ServerFormFields::of.
  ServerFormProto proto_ = ServerFormProto::wireguard;
  std::string network_, security_;
  std::optional<std::string> portError_;
  std::array<ui::TextEditingController, std::size(kTexts)> texts_;
};

std::unique_ptr<ui::StateBase> ServerForm::createState() const {
  return std::make_unique<ServerFormState>();
}

}  // namespace

ui::WidgetPtr ServerFormWidget(std::optional<Server> initial, std::string submitLabel,
                               ServerSaveFn onSave) {
  return std::make_shared<ServerForm>(std::move(initial), std::move(submitLabel),
                                      std::move(onSave));
}

}  // namespace app
