/*
 * Accepts replication connections and keeps the server's slots: each accepted socket is wrapped in
 * a PacketConnection and a ClientSession that is a child of the server, and is then checked by the
 * pre-login gate. Once the connection is open, the peer's host name is looked up and checked
 * against the allow list. An admitted session gets a slot and, after a short delay, the greeting;
 * only then are its held packets released to the ExchangeHandler. Slots live in slots_ by
 * position, and every change resets published_ so that Clients() builds a fresh shared snapshot. A
 * timer sweeps out slots silent for an hour, and log lines that peers can provoke pass through
 * throttles.
 */
#include "server/replication_server.h"

#include <QPointer>
#include <QSslSocket>
#include <array>
#include <exception>

#include "net/packet_connection.h"
#include "net/restart_timer.h"
#include "net/tls.h"
#include "protocol/payload_codec.h"
#include "server/address_allow_list.h"
#include "server/exchange_handler.h"
#include "server/host_name_resolver.h"
#include "server/server_state.h"
#include "util/cp1250.h"
#include "util/text_rules.h"

namespace tramolin {
namespace {

// 900,000 ms is 15 minutes between inactivity sweeps; each sweep restarts the timer when it ends.
constexpr int kZombieSweepIntervalMs = 900'000;
// 780,000 ms (13 minutes) is handed to the restart_idle_disconnect hook when the last slot goes.
constexpr int kIdleDisconnectIntervalMs = 780'000;
// host_.Now() counts in days, as the ten-second period below (10/86400) shows, so 1/24 is one hour
// of silence before the sweep removes a slot.
constexpr double kInactivityLimitDays = 1.0 / 24;
// A session's grid row is redrawn on every 20th progress call, counted across all sessions, and
// whenever the percent is 0.
constexpr std::uint64_t kProgressRefreshEvery = 20;
// A host name comes from whoever runs the peer's reverse zone.
constexpr std::size_t kMaxHostNameLength = 255;
// Peers can provoke these lines at will: at most one every ten seconds of each kind.
constexpr double kThrottledLinePeriod = 10.0 / 86400;

// Indexed by the status number that SlotStatusName receives, seven entries in all.
constexpr std::array<std::string_view, 7> kSlotStatusNames = {
    "połączony"_cp,      "autoryzowanie"_cp, "zalogowany"_cp,    "czeka na dane"_cp,
    "przygotowywuje"_cp, "przetwarza"_cp,    "czeka na potw."_cp};

std::string Text(const QString& text) { return text.toStdString(); }

// Appended to a line a throttle let through; 0 adds nothing, 3 adds the note with the count 3.
std::string HeldBackText(int held_back) {
  return held_back == 0 ? std::string()
                        : " (pominięto podobnych: "_cp + std::to_string(held_back) + ")";
}

bool IsLoopback(const QHostAddress& address) {
  bool mapped = false;
  const quint32 ipv4 = address.toIPv4Address(&mapped);
  return (mapped && ipv4 == QHostAddress(QHostAddress::LocalHost).toIPv4Address()) ||
         address == QHostAddress(QHostAddress::LocalHostIPv6);
}

}  // namespace

// A status outside 0..6 gives an empty view instead of reading past the array.
std::string_view SlotStatusName(int status) {
  if (status < 0 || static_cast<std::size_t>(status) >= kSlotStatusNames.size()) return {};
  return kSlotStatusNames[static_cast<std::size_t>(status)];
}

// The owned system resolver stays the default until SetResolver replaces it; the three throttles
// share the ten-second period, and fleet_ starts from the host's current time.
ReplicationServer::ReplicationServer(HostServices& host, QObject* parent)
    : QObject(parent),
      host_(host),
      system_resolver_(std::make_unique<SystemHostNameResolver>()),
      resolver_(system_resolver_.get()),
      exchange_(std::make_unique<ExchangeHandler>(*this)),
      refusals_log_(kThrottledLinePeriod),
      handshakes_log_(kThrottledLinePeriod),
      peer_lines_(kThrottledLinePeriod),
      fleet_(host.Now()) {
  tmrZombie.setParent(this);
  connect(&tmrZombie, &QTimer::timeout, this, &ReplicationServer::tmrZombieTimer);
  // The sweep runs from construction on, before Listen; while there are no slots, tmrZombieTimer
  // returns at once.
  RestartTimer(tmrZombie, kZombieSweepIntervalMs);
}

// The sessions go before the pool their workers belong to; their signals must not reach a server
// half destroyed.
ReplicationServer::~ReplicationServer() {
  StopSessions();
  workers_.reset();
}

// Slots are cleared first so that later look-ups find no index. Each session is cut from the
// server's slots, and so is its connection, before deletion, so its destruction cannot run
// SSClientDisconnect or other handlers on it.
void ReplicationServer::StopSessions() {
  slots_.clear();
  published_.reset();
  // Walks the children rather than slots_, so sessions still in their handshake, host name look-up
  // or refusal go as well.
  for (ClientSession* session : findChildren<ClientSession*>(Qt::FindDirectChildrenOnly)) {
    session->disconnect(this);
    if (PacketConnection* connection = session->Connection()) connection->disconnect(this);
    delete session;
  }
  // A pool exists only after SetWorkerDatabase, so the rebuild below can rely on worker_database_
  // holding a value.
  if (workers_ == nullptr) return;
  // The old pool is destroyed before the new one is made, so its workers have ended before the
  // fresh pool for later sessions starts.
  workers_.reset();
  workers_ = std::make_unique<WorkerPool>(host_, *worker_database_, WorkerConcurrency());
}

// With settings_.workers 4 the result is 4; with 0, DefaultWorkerConcurrency decides from the
// database settings, which needs worker_database_ set.
int ReplicationServer::WorkerConcurrency() const {
  return settings_.workers > 0 ? settings_.workers
                               : DefaultWorkerConcurrency(worker_database_->settings);
}

void ReplicationServer::SetWorkerDatabase(WorkerDatabase database) {
  worker_database_ = std::move(database);
  workers_ = std::make_unique<WorkerPool>(host_, *worker_database_, WorkerConcurrency());
}

// Read later by MakeListener, Wrap and ConnectionLoggedIn, so a listener already made keeps its
// TLS choice.
void ReplicationServer::Configure(const ServerSettings& settings) { settings_ = settings; }

void ReplicationServer::SetView(ClientGridView* view) {
  // A null view falls back to the do-nothing view, so the grid calls never test for null.
  view_ = view != nullptr ? view : &null_view_;
}

void ReplicationServer::SetResolver(HostNameResolver* resolver) {
  // Null restores the owned system resolver.
  resolver_ = resolver != nullptr ? resolver : system_resolver_.get();
}

bool ReplicationServer::Listen(quint16 port) {
  std::unique_ptr<PacketListener> listener = MakeListener();
  // A listener that fails to listen is dropped and SS stays as it was; AnyIPv4 means IPv6 peers
  // are not accepted.
  if (!listener || !listener->listen(QHostAddress::AnyIPv4, port)) return false;
  SS = std::move(listener);
  connect(SS.get(), &PacketListener::socketAccepted, this, &ReplicationServer::SSClientConnect);
  connect(SS.get(), &PacketListener::handshakeFailed, this, &ReplicationServer::HandshakeFailed);
  connect(SS.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
    // Accept errors have no session, so they are logged under the event name "eeAccept".
    LogSocketError("eeAccept", static_cast<int>(error));
  });
  host_.Log("Nasłuchiwanie na porcie "_cp + std::to_string(SS->serverPort()) +
                (SS->Tls() ? " (TLS)" : ""),
            kLogProgress);
  WarnWhenOpenToEveryone();
  // With no work running this shows the ready state (1).
  ShowActivity();
  return true;
}

// A plain listener, or with a certificate and key a TLS one that never takes plain TCP. TLS that
// cannot be set up is an error: the server does not fall back to sending in clear.
std::unique_ptr<PacketListener> ReplicationServer::MakeListener() {
  // Neither file gives a plain listener, and both give TLS. Just one of them leaves tls empty, so
  // the default error text below is logged and null returned; a certificate without a key logs
  // "ustaw oba klucze…".
  const bool certificate = !settings_.tls_certificate.empty();
  if (!certificate && settings_.tls_key.empty()) {
    return std::make_unique<PacketListener>(std::nullopt, timings_.handshake_timeout_ms, this);
  }
  // ServerTlsConfiguration may replace this text with its own reason when both files are named but
  // unusable.
  std::string error = "ustaw oba klucze: TlsCertificate i TlsKey";
  std::optional<QSslConfiguration> tls =
      certificate && !settings_.tls_key.empty()
          ? ServerTlsConfiguration(settings_.tls_certificate, settings_.tls_key, error)
          : std::nullopt;
  if (!tls) {
    host_.Log("Nie można włączyć TLS: "_cp + error, kLogError);
    return nullptr;
  }
  return std::make_unique<PacketListener>(std::move(tls), timings_.handshake_timeout_ms, this);
}

// Every address of the computer listens: without a key, anyone who reaches the port may try.
void ReplicationServer::WarnWhenOpenToEveryone() {
  if (!settings_.access_key.empty()) return;
  host_.Log(
      "Serwer przyjmuje połączenia z każdego adresu bez klucza dostępu: ustaw [Server] AccessKey "
      "oraz TLS (TlsCertificate, TlsKey)"_cp,
      kLogDiagnostic);
}

void ReplicationServer::HandshakeFailed(QSslSocket* socket, const QString& reason) {
  int held_back = 0;
  // One line per ten seconds for all peers together; the next line let through reports how many
  // were skipped.
  if (!handshakes_log_.Allow(host_.Now(), held_back)) return;
  // The reason is passed through LoggablePeerText before it reaches the log.
  host_.Log(Concat({"Nieudane połączenie TLS ("_cp, Text(socket->peerAddress().toString()), ":",
                    std::to_string(socket->peerPort()), "): ", LoggablePeerText(Text(reason)),
                    HeldBackText(held_back)}),
            kLogError);
}

void ReplicationServer::SetActivityState(ServerState state) {
  if (hooks_.set_activity_state) hooks_.set_activity_state(state);
}

void ReplicationServer::WorkStarted(DatabaseWork work) {
  // Chooses the counter by reference: kImporting raises importing_, anything else raises
  // preparing_.
  ++(work == DatabaseWork::kImporting ? importing_ : preparing_);
  ShowActivity();
}

void ReplicationServer::WorkEnded(DatabaseWork work) {
  // Each WorkEnded must match an earlier WorkStarted of the same kind, or a counter stays raised
  // and the shown state sticks.
  --(work == DatabaseWork::kImporting ? importing_ : preparing_);
  ShowActivity();
}

// 3 while any session imports, 2 while any prepares, else 1; every change is shown once.
void ReplicationServer::ShowActivity() {
  // For example, importing_ 1 and preparing_ 2 give processing; both 0 give ready.
  const ServerState state = importing_ > 0   ? kServerProcessing
                            : preparing_ > 0 ? kServerPreparing
                                             : kServerReady;
  SetActivityState(state);
}

void ReplicationServer::RestartIdleDisconnect() {
  // An unset hook leaves nothing to restart.
  if (hooks_.restart_idle_disconnect) hooks_.restart_idle_disconnect(kIdleDisconnectIntervalMs);
}

// ---- Slots -----------------------------------------------------------------------------------

ClientSession* ReplicationServer::SessionAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return nullptr;
  return slots_[static_cast<std::size_t>(index)];
}

int ReplicationServer::IndexOf(const ClientSession& session) const {
  // A linear search; -1 for a session never admitted, removed, or replaced by TakeOver.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == &session) return static_cast<int>(i);
  }
  return -1;
}

// A client is present now, so the idle disconnect is stopped.
void ReplicationServer::AddSlot(ClientSession& session) {
  slots_.push_back(&session);
  published_.reset();
  if (hooks_.stop_idle_disconnect) hooks_.stop_idle_disconnect();
  UpdateClientGrid();
}

ClientSession& ReplicationServer::AddSlotWithoutConnection() {
  // No connection and no peer; as a child of the server it is deleted by StopSessions.
  auto* session = new ClientSession(nullptr, {}, host_.Now(), this);
  AddSlot(*session);
  return *session;
}

void ReplicationServer::CloseSlot(int index, bool close_connection) {
  if (ClientSession* session = SessionAt(index)) CloseSession(*session, close_connection);
}

void ReplicationServer::CloseSession(ClientSession& session, bool close_connection) {
  const int index = IndexOf(session);
  if (index == -1) return;
  const TKlientInfo& slot = session.Slot();
  // A copy slot leaving with an error text hands it to the fleet, so RecallCopyError can show it
  // on the copy's next slot.
  if (IsCopySlot(slot) && !slot.LastErrorMsg.empty()) {
    fleet_.RememberError(slot.DBNR, slot.LastErrorMsg);
  }
  // The last slot fills the gap: with [A,B,C], removing A gives [C,B], so C's number changes from
  // 3 to 1; removing the last one assigns it to itself before the pop.
  slots_[static_cast<std::size_t>(index)] = slots_.back();
  slots_.pop_back();
  published_.reset();
  UpdateClientGrid();
  // The slot is gone before the close, so the disconnect event that follows finds no index and
  // neither closes nor logs it again.
  if (close_connection && session.Connection() != nullptr) {
    host_.Log("Zamykanie połączenia ("_cp + session.PeerText() + ")", kLogProgress);
    session.Connection()->Close();
  }
}

void ReplicationServer::TakeOver(ClientSession& earlier, ClientSession& session) {
  const int earlier_index = IndexOf(earlier);
  const int index = IndexOf(session);
  if (earlier_index == -1 || index == -1) return;
  // The copy keeps the earlier slot's start and counters, but goes back to authorising with
  // reception off; OstAktyw is set to now so the sweep does not count the earlier session's
  // silence.
  TKlientInfo slot = earlier.Slot();
  slot.Status = SlotStatus::kAuthorising;
  slot.Odbieranie = false;
  slot.OstAktyw = host_.Now();
  session.Slot() = std::move(slot);
  session.AdoptWorker(earlier);
  // The session takes the earlier one's place; its own place goes as a removed slot's does.
  slots_[static_cast<std::size_t>(earlier_index)] = &session;
  // If the session was the last slot, this assigns it to itself and the pop removes only its old
  // place.
  slots_[static_cast<std::size_t>(index)] = slots_.back();
  slots_.pop_back();
  published_.reset();
  UpdateClientGrid();
  // Closed after the swap, so the earlier session's disconnect finds no slot and leaves the slots
  // alone.
  if (earlier.Connection() != nullptr) earlier.Connection()->Close();
}

void ReplicationServer::SetSlotStatus(ClientSession& session, SlotStatus status) {
  session.Slot().Status = status;
  // Only kLoggedIn sets Autoryzowany; no status clears it.
  if (status == SlotStatus::kLoggedIn) session.Slot().Autoryzowany = true;
  SlotChanged(session);
}

void ReplicationServer::SlotChanged(ClientSession& session) {
  published_.reset();
  const int index = IndexOf(session);
  if (index != -1) RefreshClientRow(index);
}

void ReplicationServer::RecallCopyError(ClientSession& session) {
  if (auto error = fleet_.RememberedError(session.Slot().DBNR)) {
    session.Slot().LastErrorMsg = std::move(*error);
  }
}

void ReplicationServer::ClearCopyError(ClientSession& session) {
  // With no error text shown, the fleet is not touched and the grid is not told.
  if (session.Slot().LastErrorMsg.empty()) return;
  session.Slot().LastErrorMsg.clear();
  fleet_.ClearError(session.Slot().DBNR);
  SlotChanged(session);
}

void ReplicationServer::ExchangeSucceeded(ClientSession& session) {
  // Slots that IsCopySlot rejects leave no record in the fleet.
  if (!IsCopySlot(session.Slot())) return;
  fleet_.Exchanged(session.Slot().DBNR, host_.Now());
  SlotChanged(session);
}

void ReplicationServer::BacklogCounted(ClientSession& session, std::int64_t entries) {
  if (IsCopySlot(session.Slot())) fleet_.BacklogSeen(session.Slot().DBNR, entries, host_.Now());
}

ClientSession* ReplicationServer::CopySession(int copy) const {
  // The first matching slot in slot order.
  for (ClientSession* session : slots_) {
    if (IsCopySlot(session->Slot()) && session->Slot().DBNR == copy) return session;
  }
  return nullptr;
}

TableChecks& ReplicationServer::Checks() { return exchange_->Checks(); }

std::vector<CopyStatus> ReplicationServer::Copies() const {
  return fleet_.Copies(*Clients(), host_.Now());
}

SlotSnapshot ReplicationServer::Clients() const {
  // The copy is built only when a change reset published_; holders of an older snapshot keep their
  // unchanged vector, and mutable allows the cache in a const call.
  if (published_ == nullptr) {
    auto copies = std::make_shared<std::vector<TKlientInfo>>();
    copies->reserve(slots_.size());
    for (const ClientSession* session : slots_) {
      copies->push_back(session->Slot());
      // LastExchange comes from the fleet, not the slot, so it survives the slot's replacement.
      copies->back().LastExchange = fleet_.LastExchange(session->Slot().DBNR);
    }
    published_ = std::move(copies);
  }
  return published_;
}

bool ReplicationServer::IsAddressAllowed(std::string_view host, std::string_view address) const {
  // The qualifier reaches the free function that this member hides.
  return tramolin::IsAddressAllowed(host, address, settings_.allow_list, settings_.exempt_address);
}

void ReplicationServer::UpdateClientGrid() {
  // Exceptions from the view are swallowed so that a grid failure cannot interrupt the slot
  // bookkeeping.
  try {
    view_->UpdateClientGrid();
  } catch (...) {
  }
}

void ReplicationServer::RefreshClientRow(int index) {
  try {
    view_->RefreshClientRow(index);
  } catch (...) {
  }
}

// ---- SlotBook --------------------------------------------------------------------------------

void ReplicationServer::SetProgress(int slot, int percent) {
  // Outside server mode, or with slot -1, the value is program-wide; other negative or unknown
  // indexes find no session and change nothing.
  if (!host_.ServerMode() || slot == -1) {
    progress_ = percent;
    return;
  }
  if (ClientSession* session = SessionAt(slot)) ShowProgress(*session, percent);
}

void ReplicationServer::ShowProgress(ClientSession& session, int percent) {
  // The snapshot is reset at once, while the row is redrawn only at the rate of
  // kProgressRefreshEvery: calls 1 to 19 store the value, and call 20 or a 0 redraws.
  session.Slot().Postep = percent;
  published_.reset();
  if (++progress_calls_ % kProgressRefreshEvery == 0 || percent == 0) SlotChanged(session);
}

void ReplicationServer::SetErrorText(int slot, std::string_view text) {
  // A negative slot sets the program-wide text; an unknown index changes nothing, and the grid is
  // not refreshed either way.
  if (slot < 0) {
    local_error_text_ = text;
  } else if (ClientSession* session = SessionAt(slot)) {
    session->Slot().LastErrorMsg = text;
    published_.reset();
  }
}

std::string ReplicationServer::GetErrorText(int slot) const {
  if (slot < 0) return local_error_text_;
  const ClientSession* session = SessionAt(slot);
  return session != nullptr ? session->Slot().LastErrorMsg : std::string();
}

int ReplicationServer::GetSlotDBNR(int slot) const {
  const ClientSession* session = SessionAt(slot);
  return session != nullptr ? session->Slot().DBNR : -1;
}

int ReplicationServer::GetSlotLastTransID(int slot) const {
  const ClientSession* session = SessionAt(slot);
  return session != nullptr ? session->Slot().LastTransID : -1;
}

// ---- Sending ---------------------------------------------------------------------------------

void ReplicationServer::BroadcastLog(std::string_view text, int level) {
  // The payload is built once and sent to every matching slot. The loop walks a copy, so a change
  // to slots_ during a Send does not upset it.
  const std::string payload = BuildCommandReply(ForwardedLogLine(level, text));
  for (ClientSession* session : std::vector<ClientSession*>(slots_)) {
    const TKlientInfo& slot = session->Slot();
    // Only listening, authorised slots with Serwisant 1 get the line.
    if (slot.Nasluch && slot.Autoryzowany && slot.Serwisant == 1) {
      session->Send(pkPolecenie, payload, host_.Closing());
    }
  }
}

void ReplicationServer::AnnounceDatabaseUpgrade() {
  host_.Log("Aktualizacja struktury głównej bazy danych. Rozłączanie wszystkich klientów."_cp,
            kLogProgress);
  // Every slot gets it, logged in or not.
  for (ClientSession* session : std::vector<ClientSession*>(slots_)) {
    session->Send(pkAktualizacja, "", host_.Closing());
  }
}

// ---- Acceptance ------------------------------------------------------------------------------

void ReplicationServer::SSClientConnect(QTcpSocket* raw_socket) {
  // Takes ownership of the socket at once, so a refused one is still destroyed with its session.
  std::unique_ptr<QTcpSocket> socket(raw_socket);
  const QString address = socket->peerAddress().toString();
  ClientSession& session = Wrap(std::move(socket));
  const PreLoginGate::Admission admission =
      pre_login_.Admit(&session, Text(address), IsLoopback(QHostAddress(address)));
  // Both a refusal and an eviction are logged, through the throttle.
  if (!admission.admitted || admission.evicted != nullptr) RefuseBeyondLimit(address);
  if (!admission.admitted) {
    session.Connection()->Abort();
    return;
  }
  if (admission.evicted != nullptr) {
    const auto* evicted = static_cast<const ClientSession*>(admission.evicted);
    // The gate's pointer is compared against the live children rather than dereferenced, so a
    // session already deleted is never touched.
    for (ClientSession* other : findChildren<ClientSession*>(Qt::FindDirectChildrenOnly)) {
      if (other == evicted && other->Connection() != nullptr) other->Connection()->Abort();
    }
  }
  PacketConnection* connection = session.Connection();
  // Until the connection is open, the look-up waits for its connected signal; the login deadline
  // set in Wrap covers that wait.
  if (connection->state() == PacketConnection::State::kOpen) {
    ResolvePeer(session);
  } else {
    connect(connection, &PacketConnection::connected, &session,
            [this, &session] { ResolvePeer(session); });
  }
}

// A connection not logged in is held to the small frames and reads of a stranger, and what it
// sends waits until it has been greeted.
ClientSession& ReplicationServer::Wrap(std::unique_ptr<QTcpSocket> socket) {
  // The raw pointer serves the errorOccurred connection, since the unique_ptr moves into the
  // PacketConnection.
  QTcpSocket* raw = socket.get();
  PeerInfo peer{{}, raw->peerAddress().toString(), raw->peerPort()};
  auto* connection = new PacketConnection(std::move(socket), &traffic_, kPreLoginFrameLimit);
  auto* session = new ClientSession(connection, std::move(peer), host_.Now(), this);
  connection->SetKeepAlive(settings_.keep_alive);
  // Incoming packets are held until SendAcceptance and bounded to a stranger's budget; the frame
  // limit grows in ConnectionLoggedIn.
  connection->HoldIncoming();
  connection->BoundIncoming(true);
  // The session is the context of every connection here, so the handlers stop once it is deleted.
  connect(connection, &PacketConnection::packetReceived, session,
          [this, session](std::uint8_t type, const std::string& payload) {
            SSClientRead(*session, type, payload);
          });
  connect(connection, &PacketConnection::overflowed, session,
          [this, session] { SSClientOverflow(*session); });
  connect(connection, &PacketConnection::corruptPacket, session,
          [this, session] { SSClientCorrupt(*session); });
  connect(connection, &PacketConnection::disconnected, session,
          [this, session] { SSClientDisconnect(*session); });
  connect(raw, &QTcpSocket::errorOccurred, session,
          [this, session](QAbstractSocket::SocketError error) {
            SSClientError(*session, static_cast<int>(error));
          });
  connect(session, &ClientSession::progressChanged, this,
          [this, session](int percent) { ShowProgress(*session, percent); });
  // The deadline runs from the wrap, covering the handshake, the look-up and the login together.
  QTimer::singleShot(timings_.login_deadline_ms, session,
                     [this, session] { CloseIfNotLoggedIn(*session); });
  return *session;
}

void ReplicationServer::RefuseBeyondLimit(const QString& address) {
  int held_back = 0;
  if (!refusals_log_.Allow(host_.Now(), held_back)) return;
  host_.Log(Concat({"Odrzucono połączenie z adresu "_cp, Text(address),
                    ": za dużo niezalogowanych połączeń (najwyżej "_cp,
                    std::to_string(PreLoginGate::kTotal), ", z jednego adresu "_cp,
                    std::to_string(PreLoginGate::kPerAddress), ")", HeldBackText(held_back)}),
            kLogProgress);
}

void ReplicationServer::ResolvePeer(ClientSession& session) {
  // The answer may come after the session was deleted by deleteLater; a null QPointer drops it.
  const QPointer<ClientSession> alive(&session);
  resolver_->Resolve(QHostAddress(session.Peer().address), &session,
                     [this, alive](const QString& host) {
                       if (!alive.isNull()) AcceptResolved(*alive, host);
                     });
}

void ReplicationServer::AcceptResolved(ClientSession& session, const QString& host) {
  // A session already in a slot, or one whose connection closed meanwhile, ignores the answer.
  if (IndexOf(session) != -1 || session.Connection()->state() == PacketConnection::State::kClosed) {
    return;
  }
  // The looked-up name goes through LoggablePeerText, capped at 255 characters, before it is
  // logged or matched.
  session.Peer().host = QString::fromStdString(LoggablePeerText(Text(host), kMaxHostNameLength));
  host_.Log("Przychodzące połączenie ("_cp + session.PeerText() + ")", kLogProgress);
  // The allow list is checked against both the name and the address.
  if (IsAddressAllowed(Text(session.Peer().host), Text(session.Peer().address))) {
    AdmitConnection(session);
  } else {
    RefuseConnection(session);
    ShowActivity();
  }
}

void ReplicationServer::AdmitConnection(ClientSession& session) {
  AddSlot(session);
  // The client reads the answer once its own connection event is done; a short pause, never a
  // sleep of the event loop.
  QTimer::singleShot(timings_.accept_delay_ms, &session,
                     [this, &session] { SendAcceptance(session); });
}

// What the client sent before it was greeted is taken only now, so that nothing it sends is
// answered before the greeting.
void ReplicationServer::SendAcceptance(ClientSession& session) {
  // The slot may have gone during the delay (closed, swept or taken over); then nothing is sent
  // and incoming stays held.
  if (IndexOf(session) == -1) return;
  session.Send(pkPolaczenie, BuildConnectionResult(kConnectionAccepted), host_.Closing());
  host_.Log("Połączenie zaakceptowane ("_cp + session.PeerText() + ")", kLogProgress);
  ShowActivity();
  // Released only after the greeting, so held packets are answered after it.
  session.Connection()->ReleaseIncoming();
}

void ReplicationServer::ConnectionLoggedIn(ClientSession& session) {
  // Frees the session's place among strangers.
  pre_login_.Remove(&session);
  if (PacketConnection* connection = session.Connection()) {
    connection->SetFrameLimit(settings_.frame_limit);
    connection->BoundIncoming(false);
  }
}

bool ReplicationServer::FromLoopback(const ClientSession& session) {
  return IsLoopback(QHostAddress(session.Peer().address));
}

// A refused peer gets no slot, so SSClientRead drops anything it sends; the refusal frame goes
// straight to the connection.
void ReplicationServer::RefuseConnection(ClientSession& session) {
  PacketConnection* connection = session.Connection();
  connection->SendFrame(
      BuildPacket(pkPolaczenie, BuildConnectionResult(kConnectionRefused), host_.Closing()));
  host_.Log("Połączenie odrzucone ("_cp + session.PeerText() + ") - nieznany host", kLogProgress);
  // The peer is expected to go on reading the refusal; one that stays is cut off.
  QTimer::singleShot(timings_.refusal_grace_ms, connection, [connection] {
    // The connection is the timer's context, so nothing runs once it is deleted.
    if (connection->state() != PacketConnection::State::kClosed) connection->Abort();
  });
}

void ReplicationServer::CloseIfNotLoggedIn(ClientSession& session) {
  // No slot means the session was never admitted; one that is authorised stays; any other is
  // logged under its 1-based number and closed.
  const int index = IndexOf(session);
  if (index == -1) {
    session.Connection()->Abort();  // still in its handshake or its host name look-up
    return;
  }
  if (session.Slot().Autoryzowany) return;
  host_.Log("Klient "_cp + std::to_string(index + 1) + " nie zalogował się w wyznaczonym czasie"_cp,
            kLogProgress);
  CloseSession(session, true);
}

// ---- Connection events -----------------------------------------------------------------------

void ReplicationServer::SSClientRead(ClientSession& session, std::uint8_t type,
                                     const std::string& payload) {
  const int index = IndexOf(session);
  if (index == -1) return;  // a refused peer, or one whose slot went: dropped
  // The counters are updated before the budget check, so even the packet that breaks the budget is
  // counted.
  session.Slot().Odebrano += session.TakeReceivedBytes();
  session.Slot().OstAktyw = host_.Now();
  published_.reset();
  RefreshClientRow(index);
  if (!WithinPreLoginBudget(session)) return;
  try {
    // Exceptions are logged here rather than carried into the event loop.
    exchange_->Dispatch(session, type, payload);
  } catch (const std::exception& error) {
    host_.LogException("SS", error);
  }
}

// Before the login a stranger could fill the log with corrupt frames: their lines are bounded as
// the other lines it provokes are, except that the line keeps the form of an uncaught error and
// does not tell how many were withheld.
void ReplicationServer::SSClientCorrupt(ClientSession& session) {
  if (IndexOf(session) == -1) return;  // as SSClientRead drops its packets
  int held_back = 0;
  // Logged-in sessions always log; a stranger logs only within its budget and once per ten seconds
  // per address, and the budget check may close it.
  if (!session.Slot().Autoryzowany &&
      (!WithinPreLoginBudget(session) ||
       !AllowPeerLine(session, PeerLine::kCorruptFrame, held_back))) {
    return;
  }
  host_.LogException("SS", CorruptPayloadError());
}

bool ReplicationServer::WithinPreLoginBudget(ClientSession& session) {
  // For a stranger, CountPacketBeforeLogin decides; when it refuses, the throttled line and the
  // close follow.
  if (session.Slot().Autoryzowany || session.CountPacketBeforeLogin()) return true;
  LogFromPeer(session, PeerLine::kBeyondBudget,
              Concat({"Klient nr "_cp, std::to_string(IndexOf(session) + 1),
                      " przysłał za dużo danych przed zalogowaniem (najwyżej "_cp,
                      std::to_string(PreLoginGate::kPacketsBeforeLogin), " pakietów, "_cp,
                      std::to_string(PreLoginGate::kBytesBeforeLogin / 1024), " KiB)"}),
              kLogProgress);
  CloseSession(session, true);
  return false;
}

bool ReplicationServer::AllowPeerLine(const ClientSession& session, PeerLine kind, int& held_back) {
  const std::string key =
      Text(session.Peer().address) + "/" + std::to_string(static_cast<int>(kind));
  return peer_lines_.Allow(key, host_.Now(), held_back);
}

void ReplicationServer::LogFromPeer(const ClientSession& session, PeerLine kind, std::string line,
                                    int level) {
  int held_back = 0;
  if (!AllowPeerLine(session, kind, held_back)) return;
  host_.Log(line + HeldBackText(held_back), level);
}

void ReplicationServer::SSClientOverflow(ClientSession& session) {
  const int index = IndexOf(session);
  // A session without a slot is aborted with no report.
  if (index == -1) {
    session.Connection()->Abort();
    return;
  }
  try {
    host_.Log("", kLogStatus);
    host_.Log("Przepełenienie przy odbieraniu danych od klienta nr "_cp + std::to_string(index),
              kLogProgress);
    // The error report goes out before the close.
    session.Send(pkBlad, BuildErrorReport(kErrorReceiveOverflow, ""), host_.Closing());
    CloseSession(session, true);
  } catch (const std::exception& error) {
    host_.Log(Concat({"Błąd w czasie raportowania przepełenienia przy odbieraniu danych od "
                      "klienta nr "_cp,
                      std::to_string(index), ": \"", error.what(), "\""}),
              kLogProgress);
  }
}

void ReplicationServer::SSClientDisconnect(ClientSession& session) {
  // The index is taken before CloseSession removes the slot, so the log line names the slot the
  // client had.
  const int index = IndexOf(session);
  if (index != -1) {
    CloseSession(session, false);
    host_.Log("Klient "_cp + std::to_string(index + 1) + " przerywa połączenie ("_cp +
                  session.PeerText() + ")",
              kLogProgress);
  }
  // With no slot left, the idle-disconnect countdown starts again.
  if (slots_.empty()) RestartIdleDisconnect();
  pre_login_.Remove(&session);
  // Deferred because this runs from the connection's own signal.
  session.deleteLater();
}

void ReplicationServer::SSClientError(ClientSession& session, int error_code) {
  PacketConnection* connection = session.Connection();
  // Whether output was still pending chooses the event name.
  const bool writing = connection != nullptr && connection->Socket().bytesToWrite() > 0;
  LogSocketError(
      SocketErrorEventName(static_cast<QAbstractSocket::SocketError>(error_code), writing),
      error_code);
}

void ReplicationServer::LogSocketError(std::string_view event, int error_code) {
  host_.Log(Concat({"Wystąpił błąd: SSClientError ErrorEvent: "_cp, event,
                    " ErrorCode: ", std::to_string(error_code)}),
            kLogDiagnostic);
}

// ---- Inactivity sweep ------------------------------------------------------------------------

void ReplicationServer::tmrZombieTimer() {
  // Returns before stopping the timer, so the timer is left as it was.
  if (!host_.ServerMode() || slots_.empty()) return;
  tmrZombie.stop();
  try {
    const double limit = host_.Now() - kInactivityLimitDays;
    // Walks backwards because CloseSession moves the last slot into the gap: with [A,B,C],
    // removing B at i=1 moves C, already checked, into place 1.
    for (int i = static_cast<int>(SlotCount()) - 1; i >= 0; --i) {
      ClientSession& session = *slots_[static_cast<std::size_t>(i)];
      // Kept while active within the last hour; for example, with Now 10.5 the limit is about
      // 10.4583, so an OstAktyw of 10.46 stays.
      if (limit <= session.Slot().OstAktyw) continue;
      host_.Log("Brak aktywności klienta "_cp + std::to_string(i + 1) +
                    " (> 01:00:00) usuwam klienta."_cp,
                kLogProgress);
      CloseSession(session, true);
    }
  } catch (const std::exception& error) {
    // An exception ends the sweep of the remaining slots, but the timer is still restarted below.
    host_.LogException("tmrZombie", error);
  }
  RestartTimer(tmrZombie, kZombieSweepIntervalMs);
}

}  // namespace tramolin
