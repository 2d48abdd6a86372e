/*
 * Turns seven typed values into a share link and shows the dialog that collects them. Text
 * controllers hold the input, fieldsOf gathers it on submit and manualServerLink checks it. A link
 * closes the dialog and becomes the coroutine's result; without one the dialog stays open with an
 * error line. The specs, the controllers and ManualServerFields share one order of fields, so a
 * change to it must be made in all three.
 */
#include "app/features/myserver/my_server_manual_dialog.h"

#include <array>
#include <memory>

#include "app/core/util/text.h"
#include "app/features/myserver/my_server_widgets.h"
#include "app/features/myserver/self_server_configs.h"
#include "app/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/stateful_builder.h"

namespace app {

// Trimming comes before the empty checks, so a host, access key or public key made of blanks
// counts as missing.
std::optional<std::string> manualServerLink(const ManualServerFields& fields) {
  const std::string host(trimText(fields.host));
  const std::string uuid(trimText(fields.uuid));
  const std::string publicKey(trimText(fields.publicKey));
  // Text that does not parse becomes 0, which fails the range check below just as 65536 does.
  const long long port = parsePlainNumber(fields.port).value_or(0);
  if (host.empty() || port < 1 || port > 65535 || uuid.empty() || publicKey.empty()) {
    return std::nullopt;
  }
  // A blank decoy falls back to the default, whereas a blank short id or LAN subnet goes into the
  // parameters as an empty string.
  std::string decoy(trimText(fields.decoy));
  SelfServerParams params{.uuid = uuid,
                          .publicKey = publicKey,
                          .shortId = std::string(trimText(fields.shortId)),
                          .port = port,
                          .decoy = decoy.empty() ? kDefaultDecoy : decoy,
                          .allowLan = true,
                          .lanSubnet = std::string(trimText(fields.lanSubnet))};
  return buildSelfServerVlessLink(params, host);
}

namespace {

struct FieldSpec {
  std::string label;
  std::string hint;
  std::string initial;
  ui::KeyboardKind keyboard = ui::KeyboardKind::text;
};

// The seven fields, in the order ManualServerFields has them.
using Controllers = std::array<std::shared_ptr<ui::TextEditingController>, 7>;

// All members are strings, so swapped indexes would still compile: c[1] has to stay the port and
// c[3] the public key.
ManualServerFields fieldsOf(const Controllers& c) {
  return {c[0]->text(), c[1]->text(), c[2]->text(), c[3]->text(),
          c[4]->text(), c[5]->text(), c[6]->text()};
}

}  // namespace

ui::Task<std::optional<std::string>> showMyServerManualDialog(ui::SafeContext c) {
  const auto& texts = c.texts<AppLocalizations>();
  const std::array<FieldSpec, 7> specs{{
      {texts.myServerFieldAddress(), texts.myServerFieldAddressHint(), ""},
      {texts.myServerPort(), "", "443", ui::KeyboardKind::number},
      {texts.myServerFieldUuid(), texts.myServerFieldUuidHint(), ""},
      {texts.myServerFieldPbk(), "", ""},
      {texts.myServerFieldSid(), "", ""},
      {texts.myServerDecoy(), "", kDefaultDecoy},
      {texts.myServerLanSubnet(), texts.myServerLanSubnetHint(), ""},
  }};
  // Owned by the dialog's builder: they go when the dialog closes, however it closes.
  Controllers fields;
  // Made once, outside the dialog's builder, so that rebuilding to show the error line keeps what
  // was typed. The initial texts, such as port 443, are used only here.
  for (std::size_t i = 0; i < specs.size(); ++i) {
    fields[i] = std::make_shared<ui::TextEditingController>(specs[i].initial);
  }
  auto answer = c.showDialog<std::string>(
      [specs, fields, title = texts.myServerManualTitle(), required = texts.myServerFieldRequired(),
       cancel = texts.miscCancel(),
       save = texts.serversSave()](ui::BuildContext&, const ui::Close<std::string>& close) {
        // Once a submit failed, the error line stays while the dialog is open.
        return ui::StatefulBuilder<bool>(false, [=](ui::BuildContext& context,
                                                    ui::LocalState<bool>& failed) {
          ui::Widgets column;
          for (std::size_t i = 0; i < specs.size(); ++i) {
            // The field gets a raw pointer; the shared pointers captured by the builder keep the
            // controller alive.
            column.push_back(ui::TextField({.controller = fields[i].get(),
                                            .label = specs[i].label,
                                            .helper = specs[i].hint,
                                            .keyboard = specs[i].keyboard,
                                            .autofocus = i == 0,
                                            .key = ui::Key("manual-field-" + std::to_string(i))}));
          }
          if (*failed) {
            column.push_back(SmallText(context, required, ui::Theme::of(context).colorScheme.error,
                                       ui::Key("manual-required")));
          }
          // The texts are read at the press, not at the build. The flag is captured by reference
          // because it is the StatefulBuilder's state, and setting a copy would not bring up the
          // error line.
          auto submit = [close, fields, &failed] {
            auto link = manualServerLink(fieldsOf(fields));
            if (link) {
              close(*link);
            } else {
              failed.set(true);
            }
          };
          return ui::AlertDialog(
              {.title = ui::Text(title),
               .content = ui::SingleChildScrollView(
                   {.child = ui::Column(
                        ui::FlexArgs{.children = std::move(column),
                                     .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                     .spacing = 12})}),
               .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                           .child = ui::Text(cancel)}),
                           ui::FilledButton({.onPressed = submit,
                                             .child = ui::Text(save),
                                             .key = ui::Key("manual-save")})},
               .key = ui::Key("manual-dialog")});
        });
      });
  co_return co_await std::move(answer);
}

}  // namespace app
