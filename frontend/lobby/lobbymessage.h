// The shapes every lobby message class is made from, written once:
//
//   Request<Type, Fields...>            the header, then the fields in order
//   Response<Type, Callback, Fields...>  reads the header and the fields, and
//                                        hands them to its callback
//   Notification<Type, Callback, Fields...>  reads the fields behind the
//                                        6-byte header; its callback gets them
//
// A field's wire form is its Base::put / Base::get. How a field reaches a
// callback is fixed per kind (callbackArgs): a 16-bit text as a pointer to
// its zero-terminated units, an 8-bit text as a char pointer (an empty text
// is an empty text, never null), a text list as its pointer array and count
// (null and 0 when empty), a number as itself. The named message classes
// derive from these and add their accessors; the few whose callback takes
// something else override deliver.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "frontend/lobby/bytestream.h"
#include "frontend/lobby/gamerecords.h"
#include "frontend/lobby/orvangateway.h"

namespace OrvanService {

// A counted list of 16-bit texts as a reply carries it (no fixed limit on
// the count, which is checked against the bytes left), with the pointers to
// its zero-terminated texts that callbacks receive.
struct TextList {
  std::vector<Base::string16> texts;
  std::vector<const unsigned short*> pointers;
};

inline void get(Base::ByteStream::ReadIterator& it, TextList& list) {
  list.pointers.clear();
  Base::get(it, list.texts);
}

inline std::tuple<const unsigned short*> callbackArgs(const Base::string16& text) { return {text.c_str()}; }
inline std::tuple<const char*> callbackArgs(const std::string& text) { return {text.c_str()}; }
inline std::tuple<const unsigned short* const*, unsigned int> callbackArgs(const TextList& list) {
  if (list.pointers.empty()) return {nullptr, 0u};
  return {list.pointers.data(), static_cast<unsigned int>(list.pointers.size())};
}
template <typename N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
std::tuple<N> callbackArgs(N number) {
  return {number};
}

// The count of parallel lists handed to a callback: the shortest length.
template <typename... Lists>
std::uint32_t commonCount(const Lists&... lists) {
  std::array<std::uint32_t, sizeof...(Lists)> sizes{static_cast<std::uint32_t>(lists.size())...};
  std::apply([](auto&... n) { setMin(n...); }, sizes);
  return sizes[0];
}

// A list as a callback's array: null when no entry is handed over.
template <typename T>
const T* arrayOf(const std::vector<T>& list, std::uint32_t count) {
  return count ? list.data() : nullptr;
}

template <short Type, typename... Fields>
class Request : public GenericAPI::GenericRequest {
 public:
  explicit Request(unsigned int gameCode_, Fields... values)
      : GenericRequest(Type), gameCode(gameCode_), fields(std::move(values)...) {}

  void pack(Base::ByteStream& s) override {
    putHeader(s, gameCode);
    std::apply([&s](const auto&... f) { (put(s, f), ...); }, fields);
  }

  unsigned int getGameCode() const { return gameCode; }
  const std::tuple<Fields...>& getFields() const { return fields; }

 private:
  unsigned int gameCode;
  std::tuple<Fields...> fields;
};

// Reads the header again, then the fields, whatever the result; the
// callback's values are the class's own (deliver).
template <short Type, auto Callback, typename... Fields>
class ResponseFields : public OrvanResponse {
 public:
  explicit ResponseFields(void* userData_) : OrvanResponse(Type, userData_) {}

  void unpack(Base::ByteStream::ReadIterator& it) override {
    getHeader(it);
    std::apply([&it](auto&... f) { (get(it, f), ...); }, fields);
    std::apply([this](auto&... f) { (finishField(f), ...); }, fields);
  }
  void clearReply() override { fields = std::tuple<Fields...>(); }

 protected:
  template <std::size_t I>
  const auto& field() const {
    return std::get<I>(fields);
  }
  // The callback with the track identifier and result, the values, and the
  // caller's user data.
  template <typename... Values>
  void invoke(OrvanGatewayAPI& api, Values... values) {
    (api.*Callback)(trackId, static_cast<int>(result), values..., userData);
  }

  std::tuple<Fields...> fields;

 private:
  template <typename F>
  void finishField(F&) {}
  void finishField(TextList& list) {
    list.pointers.clear();
    populatePtrVector(list.texts, list.pointers);
  }
};

// A response whose callback takes its fields in order, each as its kind is
// handed over (callbackArgs).
template <short Type, auto Callback, typename... Fields>
class Response : public ResponseFields<Type, Callback, Fields...> {
 public:
  using ResponseFields<Type, Callback, Fields...>::ResponseFields;
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) override {
    std::apply(
        [&](const auto&... f) {
          std::apply([&](auto... v) { this->invoke(api, v...); }, std::tuple_cat(callbackArgs(f)...));
        },
        this->fields);
  }
};

// A response that carries only its result.
template <short Type, auto Callback>
using ResultResponse = Response<Type, Callback>;

template <short Type, auto Callback, typename... Fields>
class Notification : public GenericAPI::GenericMessage {
 public:
  // Reads the fields from the iterator standing behind the header.
  explicit Notification(Base::ByteStream::ReadIterator& it) : GenericMessage(Type) {
    std::apply([&it](auto&... f) { (get(it, f), ...); }, fields);
  }
  void deliver(OrvanGatewayAPI& api) const {
    std::apply(
        [&](const auto&... f) {
          std::apply([&](auto... v) { (api.*Callback)(v...); }, std::tuple_cat(callbackArgs(f)...));
        },
        fields);
  }

 protected:
  std::tuple<Fields...> fields;
};

// Reads one notification of class N and calls its callback; a notification
// the bytes do not hold calls nothing.
template <typename N>
void handleNotification(OrvanGatewayAPI& api, Base::ByteStream::ReadIterator& it) {
  N note(it);
  if (!it.malformed()) note.deliver(api);
}

}  // namespace OrvanService
