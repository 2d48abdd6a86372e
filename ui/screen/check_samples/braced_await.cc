// What the screen pattern check must find: each marked line is one finding.
ui::Task<void> save(ui::SafeContext c) {
  if (co_await c.confirm({.title = "Sure?"})) co_return;  // found
  auto sure = c.confirm({.title = "Sure?"});
  if (co_await std::move(sure)) co_return;
  co_await c.showDialog<int>(
      [](ui::BuildContext&, const ui::Close<int>&) { return ui::Text({"in a lambda: its own"}); });
  auto port = co_await pick(ui::Offset{3, 4}, std::move(items));  // found
}

class PageState : public ui::State<Page> {
  void go() {
    ui::runToEnd([this]() -> ui::Task<void> { co_await save(); });  // found
    ui::runToEnd([api = api_]() -> ui::Task<void> { co_await api->save(); });
  }
};
