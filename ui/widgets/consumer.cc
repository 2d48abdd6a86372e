/*
 * Connects elements to the provider container: a consuming element makes one ProviderConsumer on
 * first use, hands it to the build as its ref, and encloses the build in beginBuild and endBuild.
 * The consumer's callback marks the element as needing a build, which closes the circle.
 */
#include "ui/widgets/consumer.h"

#include <memory>
#include <stdexcept>

#include "ui/state/provider_consumer.h"
#include "ui/widgets/element.h"

namespace ui {

namespace {

// The element's hold on the container, made on first use, ended on unmount.
class ConsumerHold {
 public:
  ProviderConsumer& get(Element& element) {
    if (!consumer_) {
      // The container is looked up only on this first call; later calls return the same consumer.
      consumer_ = std::make_unique<ProviderConsumer>(ProviderScope::containerOf(element),
                                                     [&element] { element.markNeedsBuild(); });
    }
    return *consumer_;
  }
  void release() { consumer_.reset(); }

 private:
  std::unique_ptr<ProviderConsumer> consumer_;
};

class ConsumerElement : public ComponentElement {
 public:
  void update(WidgetPtr widget) override {
    Element::update(std::move(widget));
    dirty_ = true;
    // Rebuilds at once with the new widget instead of queueing the element.
    rebuild();
  }
  void unmount() override {
    ComponentElement::unmount();
    hold_.release();
  }

 protected:
  WidgetPtr build() override {
    ProviderConsumer& consumer = hold_.get(*this);
    consumer.beginBuild();
    // The destructor calls endBuild on a normal return and also when the build throws.
    struct End {
      ProviderConsumer& c;
      ~End() { c.endBuild(); }
    } end{consumer};
    return static_cast<const ConsumerWidget&>(widget()).build(*this, consumer);
  }

 private:
  ConsumerHold hold_;
};

}  // namespace

class ConsumerStatefulElement : public StatefulElement {
 public:
  using StatefulElement::StatefulElement;
  void unmount() override {
    // The state's ref_ points to the consumer in hold_, so the hold is released only after the
    // base unmount, which may run dispose code that uses it.
    StatefulElement::unmount();
    hold_.release();
  }

  ProviderConsumer& consumer() { return hold_.get(*this); }

 protected:
  void beforeInitState() override {
    // A state that does not derive from ConsumerRefHolder fails the cast and gets no ref, but its
    // builds are still enclosed below.
    if (auto* holder = dynamic_cast<ConsumerRefHolder*>(&state())) holder->ref_ = &consumer();
  }
  WidgetPtr build() override {
    ProviderConsumer& c = consumer();
    c.beginBuild();
    struct End {
      ProviderConsumer& c;
      ~End() { c.endBuild(); }
    } end{c};
    return StatefulElement::build();
  }

 private:
  ConsumerHold hold_;
};

ProviderContainer& ProviderScope::containerOf(BuildContext& context) {
  const ProviderScope* scope = context.lookup<ProviderScope>();
  if (!scope) throw std::logic_error("no ProviderScope above this context");
  return scope->container();
}

std::unique_ptr<Element> ConsumerWidget::createElement() const {
  return std::make_unique<ConsumerElement>();
}

std::unique_ptr<Element> ConsumerStatefulWidget::createElement() const {
  return std::make_unique<ConsumerStatefulElement>(createState());
}

}  // namespace ui
