/*
 * Feeds small hand-made updates to a Mirror and checks the tree it ends up with or the error it
 * throws, then checks the props diff that fills such updates.
 */
#include "ui/render/mirror.h"

#include <gtest/gtest.h>

namespace ui::render {
namespace {

Node node(NodeId id, std::string kind, std::vector<NodeId> children = {}) {
  return Node{id, std::move(kind), {}, std::move(children), {}};
}

TEST(MirrorTest, AppliesCreatesPropsMovesAndRemovals) {
  Mirror mirror;
  Update first;
  // The parent comes last and has the lowest id: within one update the order of ids is free.
  first.created = {node(2, "text"), node(3, "text"), node(1, "column", {2, 3})};
  first.created[0].props.set("text", "a");
  first.root = 1;
  mirror.apply(first);
  EXPECT_EQ(mirror.walk(), (std::vector<NodeId>{1, 2, 3}));

  Update second;
  // Node 3 moves under the new node 4 while node 1 takes {4} as its whole list. That list also
  // drops node 2, which is then free to be removed.
  second.created = {node(4, "row", {3})};
  second.changed = {PropsChange{2, Props{{"text", "b"}}, {}}};
  second.reparented = {ChildrenChange{1, {4}, {}}};
  second.removed = {2};
  mirror.apply(second);
  EXPECT_EQ(mirror.walk(), (std::vector<NodeId>{1, 4, 3}));
  EXPECT_EQ(mirror.parentOf(3), 4u);
  EXPECT_EQ(mirror.find(2), nullptr);
}

TEST(MirrorTest, RejectsUpdatesThatDoNotFit) {
  Mirror mirror;
  Update first;
  first.created = {node(1, "column")};
  first.root = 1;
  mirror.apply(first);
  Update reused;
  // Id 1 is already in use, so even a node of another kind is refused.
  reused.created = {node(1, "text")};
  EXPECT_THROW(mirror.apply(reused), UpdateError);
  Update unknown;
  unknown.changed = {PropsChange{9, Props{{"x", 1}}, {}}};
  EXPECT_THROW(mirror.apply(unknown), UpdateError);
}

TEST(DiffPropsTest, ListsSetAndRemovedNames) {
  Props before{{"text", "a"}, {"maxLines", 2}};
  Props after{{"text", "b"}, {"maxLines", 2}, {"enabled", false}};
  auto change = diffProps(7, before, after);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->set, (Props{{"text", "b"}, {"enabled", false}}));
  EXPECT_TRUE(change->removed.empty());
  // Swapping the arguments turns the added "enabled" into a removed name.
  EXPECT_EQ(diffProps(7, after, before)->removed, std::vector<std::string>{"enabled"});
  EXPECT_FALSE(diffProps(7, after, after));
}

}  // namespace
}  // namespace ui::render
