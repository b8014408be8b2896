// Boost.Asio and Boost.Beast, for the Chrome DevTools client and its test only
// (cmake/BuildSpeed.cmake).
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
