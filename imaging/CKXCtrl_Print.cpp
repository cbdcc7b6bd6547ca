#include "CKXCtrl_Print.h"

CKXCtrl_Print::CKXCtrl_Print() = default;
CKXCtrl_Print::~CKXCtrl_Print() = default;
