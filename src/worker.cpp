#include "worker.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "http/connection.h"
#include "http/message.h"
#include "protocol/protocol.h"
#include "util/buffer.h"
#include "util/log.h"
#include "util/spin.h"

namespace {

constexpr uint8_t kExit[] = {'E', 'X', 'I', 'T'};

// In-band: a request payload of exactly these four bytes ends the worker.
bool IsExit(const std::vector<uint8_t>& message) {
  return std::equal(message.begin(), message.end(), std::begin(kExit), std::end(kExit));
}

}  // namespace

Worker::Worker(http::Connection* connection, uint16_t alias, WindowId parent)
    : _connection(connection != nullptr ? connection->weak_from_this().lock() : nullptr),
      _alias(alias),
      _parent(parent) {}

Worker::~Worker() = default;

bool Worker::Start() {
  {
    std::lock_guard lock(_runLock);
    if (_started) return false;
    _started = true;
  }
  try {
    std::thread([self = shared_from_this()] { self->Entry(); }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(_runLock);
    _started = false;
    return false;
  }
}

bool Worker::IsRunning() const {
  std::lock_guard lock(_runLock);
  return _started && !_ended;
}

void Worker::WaitForEnd() {
  std::unique_lock lock(_runLock);
  _runSignal.wait(lock, [this] { return !_started || _ended; });
}

std::shared_ptr<http::Connection> Worker::GetConnection() const {
  std::lock_guard lock(_connectionLock);
  return _connection;
}

bool Worker::SendMessage(const http::Message& message) {
  std::lock_guard lock(_connectionLock);
  return _connection && _connection->SendMessage(message);
}

bool Worker::IsWithdrawn() const {
  std::lock_guard lock(_queueLock);
  return _withdrawn;
}

bool Worker::Post(std::vector<uint8_t>& payload) {
  {
    std::lock_guard lock(_queueLock);
    if (_closed) return false;
    _queue.push_back(std::move(payload));
    _events.fetch_add(1, std::memory_order_release);
  }
  _queueSignal.notify_one();
  return true;
}

bool Worker::Take(std::vector<uint8_t>& message) {
  const auto ready = [this] { return _withdrawn || _closed || !_queue.empty(); };
  std::unique_lock lock(_queueLock);
  if (!ready()) {
    // The next request of a client usually comes within tens of
    // microseconds of the last reply, and waking a sleeping thread costs
    // about as much again: watch for it a short while before sleeping.
    const uint32_t seen = _events.load(std::memory_order_relaxed);
    lock.unlock();
    util::SpinUntil([&] { return _events.load(std::memory_order_acquire) != seen; }, util::kHandOffWatch);
    lock.lock();
    // Once closed nothing more arrives: what is queued is all there is.
    _queueSignal.wait(lock, ready);
  }
  if (_withdrawn || _queue.empty()) return false;
  message = std::move(_queue.front());
  _queue.pop_front();
  return true;
}

void Worker::Withdraw(const std::shared_ptr<http::Connection>& connection, bool handOver) {
  if (!connection) return;
  std::lock_guard lock(connection->GetWorkersLock());
  auto& workers = connection->GetWorkers();
  const auto entry = workers.find(_alias);
  if (entry != workers.end() && entry->second.get() == this) workers.erase(entry);
  // Under the same lock as the lookup-and-post of the session layer: a
  // request either lands in this queue before it closes, or finds no entry.
  std::deque<std::vector<uint8_t>> leftovers;
  {
    std::lock_guard queueLock(_queueLock);
    _closed = true;
    _events.fetch_add(1, std::memory_order_release);
    if (handOver) leftovers.swap(_queue);
  }
  if (leftovers.empty()) return;
  // Requests that came after "EXIT" belong to the next worker of the alias,
  // which takes this one's place at once and keeps their order.
  auto successor = std::make_shared<Worker>(connection.get(), _alias, _parent);
  successor->_queue = std::move(leftovers);
  workers[_alias] = successor;
  if (!successor->Start()) workers.erase(_alias);
}

void Worker::Stop() {
  {
    std::lock_guard lock(_queueLock);
    _queue.clear();
    _queue.emplace_back(std::begin(kExit), std::end(kExit));
    _closed = true;
    _withdrawn = true;
    _events.fetch_add(1, std::memory_order_release);
  }
  _queueSignal.notify_one();
  std::shared_ptr<http::Connection> connection;
  {
    // Waits for a reply being sent right now; afterwards none is.
    std::lock_guard lock(_connectionLock);
    connection.swap(_connection);
  }
  Withdraw(connection, false);
}

bool Worker::Serve(const std::vector<uint8_t>& request) {
  int32_t protocol;
  {
    std::lock_guard lock(_connectionLock);
    if (!_connection) return false;
    protocol = _connection->GetProtocol();
  }
  util::BufferReader reader(request, protocol == 1 ? 2 : 0);
  http::Message reply(http::kOpBinary);
  reply.payload.reserve(1024);
  util::BufferWriter writer(reply.payload);
  if (protocol == 1) writer.PutUShort(_alias);
  _afterReply = nullptr;
  const bool replied = rurParseMessage(this, &reader, &writer);
  std::function<void()> afterReply = std::move(_afterReply);
  _afterReply = nullptr;
  if (!replied) return true;

  bool sent = false;
  {
    std::lock_guard lock(_connectionLock);
    if (!_connection) return false;  // withdrawn while the handler ran
    sent = _connection->SendMessage(reply);
    if (!sent) VNT_LOG_ERROR("Unable to write the answer on the socket...");
  }
  if (sent && afterReply) afterReply();
  return true;
}

void Worker::Entry() {
  VNT_LOG_DEBUG("Worker Entry [%p]", static_cast<void*>(this));
  while (Take(_request)) {
    if (IsExit(_request)) {
      Withdraw(GetConnection(), true);
      break;
    }
    if (!Serve(_request)) break;
    ReleaseRequest();  // not kept while the next one is awaited
  }
  std::shared_ptr<http::Connection> connection;
  {
    std::lock_guard lock(_connectionLock);
    connection.swap(_connection);
  }
  Withdraw(connection, false);
  VNT_LOG_DEBUG("Worker Exit [%p]", static_cast<void*>(this));
  {
    std::lock_guard lock(_runLock);
    _ended = true;
  }
  _runSignal.notify_all();
}
