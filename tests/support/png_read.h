// Reading back the RGB PNG files the host's display writes (hostWritePng),
// for tests that check a picture as a person would see it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG's pixels as 0xBBGGRR, row by row; empty when the file cannot be
// read.
std::vector<uint32_t> readPng(const std::string& path, int& width, int& height);
