// Changes a process-wide setting for one scope: the decoder's and the
// dithers' test seams (vector_code, the dithers' code paths, the position
// index's backward chunk size). The old value comes back when the scope
// ends, also when a failed assertion leaves the test early, so no changed
// setting leaks into later tests.
//
//   ScopedValue<bool> scalar(vector_code, false);
#pragma once

template <typename T>
class ScopedValue {
 public:
  // Keeps the value to restore; the test sets the variable as it goes.
  explicit ScopedValue(T& variable) : variable_(variable), saved_(variable) {}
  ScopedValue(T& variable, T value) : variable_(variable), saved_(variable) { variable = value; }
  ~ScopedValue() { variable_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& variable_;
  T saved_;
};
