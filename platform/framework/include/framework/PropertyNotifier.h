#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Per-property subscriptions of business objects. A client connects a function to the notifier of one property
// and keeps the weak connection that it gets back; the object's notifier set fires the notifier when the property
// changes.
//
// Any thread may connect, disconnect and fire. Each notifier's connections live in one list with a lock of its own,
// held only to change the list or to copy it: functions are called from a copy, with no lock held, so a function may
// connect and disconnect (itself or others). A connection disconnected before its turn in a running fire is not
// called; one added during a fire is first called by the next. A function that another thread is calling may still
// be running when disconnect returns.
namespace ZynUnified {

class PropertyNotifierConnection {
public:
    virtual void disconnect() = 0;
    virtual bool connected() = 0;
    virtual ~PropertyNotifierConnection();
};

class PropertyNotifier {
public:
    virtual std::weak_ptr<PropertyNotifierConnection> connect(std::function<void()> function) = 0;
    virtual ~PropertyNotifier();
};

// The change of a list property of objects: (reset, added, removed). A reset carries two empty pointers and means
// "read the whole list again".
template <typename E>
class PropertyListNotifier {
public:
    using List = std::shared_ptr<std::vector<std::shared_ptr<E>>>;
    using Function = std::function<void(bool, List, List)>;

    virtual std::weak_ptr<PropertyNotifierConnection> connect(Function function) = 0;
    virtual ~PropertyListNotifier() = default;
};

// The same for a list of plain values, such as texts.
template <typename E>
class BasicPropertyListNotifier {
public:
    using List = std::shared_ptr<std::vector<E>>;
    using Function = std::function<void(bool, List, List)>;

    virtual std::weak_ptr<PropertyNotifierConnection> connect(Function function) = 0;
    virtual ~BasicPropertyListNotifier() = default;
};

namespace detail {

// The connections of one notifier, in the order of connecting, under their own lock.
template <typename Connection>
class ConnectionList {
public:
    void append(std::shared_ptr<Connection> connection) {
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
    }

    // Erases the first entry that is `connection`; the later ones keep their order.
    void erase(const Connection* connection) {
        std::shared_ptr<Connection> erased;  // released after the unlock
        std::lock_guard lock(mutex_);
        for (auto entry = connections_.begin(); entry != connections_.end(); ++entry) {
            if (entry->get() == connection) {
                erased = std::move(*entry);
                connections_.erase(entry);
                break;
            }
        }
    }

    std::vector<std::shared_ptr<Connection>> snapshot() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return connections_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace detail

// One subscription: a function and a weak reference to the connection list of the notifier that made it, so that
// the client's weak pointer expires with the notifier. F is the function type, N the notifier class.
template <typename F, typename N>
class PropertyNotifierConnectionImpl : public PropertyNotifierConnection,
                                       public std::enable_shared_from_this<PropertyNotifierConnectionImpl<F, N>> {
public:
    using List = detail::ConnectionList<PropertyNotifierConnectionImpl>;

    PropertyNotifierConnectionImpl(F function, const std::shared_ptr<List>& list)
        : function_(std::move(function)), list_(list) {}
    PropertyNotifierConnectionImpl(const PropertyNotifierConnectionImpl& other)
        : PropertyNotifierConnection(),
          std::enable_shared_from_this<PropertyNotifierConnectionImpl>(),
          function_(other.function_),
          list_(other.list_),
          connected_(other.connected_.load()) {}
    PropertyNotifierConnectionImpl& operator=(const PropertyNotifierConnectionImpl& other) {
        function_ = other.function_;
        list_ = other.list_;
        connected_ = other.connected_.load();
        return *this;
    }

    // Adds this connection to its notifier's list; nothing when the notifier has gone.
    void connect() {
        auto self = this->shared_from_this();
        if (const auto list = list_.lock()) {
            connected_ = true;
            list->append(std::move(self));
        }
    }

    void disconnect() override {
        connected_ = false;
        if (const auto list = list_.lock()) list->erase(this);
    }

    bool connected() override { return connected_; }

    F getFxn() const { return function_; }

private:
    F function_;  // never changed after construction but by assignment
    std::weak_ptr<List> list_;
    std::atomic<bool> connected_ = false;
};

namespace detail {

template <typename Connection, typename Function>
std::weak_ptr<PropertyNotifierConnection> connect(const std::shared_ptr<ConnectionList<Connection>>& list,
                                                  Function function) {
    auto connection = std::make_shared<Connection>(std::move(function), list);
    connection->connect();
    return connection;
}

template <typename Connection, typename... Args>
void fire(const std::shared_ptr<ConnectionList<Connection>>& list, const Args&... args) {
    if (!list) return;
    for (const auto& connection : list->snapshot()) {
        if (connection->connected()) connection->getFxn()(args...);
    }
}

}  // namespace detail

// The notifier of a property of any type but a list. Copies share their connections; a notifier moved from has
// none and fires nothing.
class PropertyNotifierImpl : public virtual PropertyNotifier,
                             public std::enable_shared_from_this<PropertyNotifierImpl> {
public:
    using Connection = PropertyNotifierConnectionImpl<std::function<void()>, PropertyNotifierImpl>;

    PropertyNotifierImpl();
    PropertyNotifierImpl(const PropertyNotifierImpl& other);
    PropertyNotifierImpl(PropertyNotifierImpl&& other) noexcept;
    PropertyNotifierImpl& operator=(const PropertyNotifierImpl& other);
    PropertyNotifierImpl& operator=(PropertyNotifierImpl&& other) noexcept;
    ~PropertyNotifierImpl() override;

    std::weak_ptr<PropertyNotifierConnection> connect(std::function<void()> function) override;
    void fire();
    bool isEmpty() const;

private:
    std::shared_ptr<Connection::List> connections_;
};

// Shared by the two list notifiers. Interface is the notifier interface, Self the final class.
template <typename Interface, typename Self>
class ListNotifierBase : public virtual Interface, public std::enable_shared_from_this<Self> {
public:
    using List = typename Interface::List;
    using Function = typename Interface::Function;
    using Connection = PropertyNotifierConnectionImpl<Function, Self>;

    ListNotifierBase() : connections_(std::make_shared<typename Connection::List>()) {}
    ListNotifierBase(const ListNotifierBase& other)
        : Interface(), std::enable_shared_from_this<Self>(), connections_(other.connections_) {}
    ListNotifierBase(ListNotifierBase&& other) noexcept
        : Interface(), std::enable_shared_from_this<Self>(), connections_(std::move(other.connections_)) {}
    ListNotifierBase& operator=(const ListNotifierBase& other) {
        connections_ = other.connections_;
        return *this;
    }
    ListNotifierBase& operator=(ListNotifierBase&& other) noexcept {
        connections_ = std::move(other.connections_);
        return *this;
    }

    std::weak_ptr<PropertyNotifierConnection> connect(Function function) override {
        if (!connections_) return {};
        return detail::connect(connections_, std::move(function));
    }

    // Each function gets the same two lists; either may be empty.
    void fire(const List& added, const List& removed) { detail::fire(connections_, false, added, removed); }
    void fireReset() { detail::fire(connections_, true, List(), List()); }
    bool isEmpty() const { return !connections_ || connections_->empty(); }

private:
    std::shared_ptr<typename Connection::List> connections_;
};

template <typename E>
class PropertyListNotifierImpl : public ListNotifierBase<PropertyListNotifier<E>, PropertyListNotifierImpl<E>> {};

template <typename E>
class BasicPropertyListNotifierImpl
    : public ListNotifierBase<BasicPropertyListNotifier<E>, BasicPropertyListNotifierImpl<E>> {};

}  // namespace ZynUnified
