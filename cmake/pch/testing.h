// GoogleTest and GoogleMock, which every test file reads (cmake/BuildSpeed.cmake).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
