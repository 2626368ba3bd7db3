// The sign-in feature's public entry: what others may use (sign-in, owner approval and resets, account reads, rules).
export { auditAsSessionUser } from './audit_session';
export { DEFAULT_AUTO_LOCK_MINUTES } from './idle_lock';
export { nameRule, newPasswordRule, pinRule, usernameRule } from './input_rules';
export { LockoutLimiter, lockoutStore } from './lockout_limiter';
export { ApprovalCancelledError, isApprovalCancelled } from './owner_approval';
export { recoveryCodeVerifier, resetCodeVerifier, resetOwnerWithMakerCode, resetOwnerWithRecoveryCode } from './owner_reset';
export { hasOwner } from './owners';
export { signInWithPassword, signInWithPin } from './sign_in';
export {
  OwnerApprovalProvider,
  useApprovalOrNull,
  useOptionalOwnerApproval,
  useOwnerApproval,
  type RequestApproval,
} from './ui/OwnerApprovalProvider';
export { PinPrompt } from './ui/PinPrompt';
export { useIdleLock } from './ui/use_idle_lock';
export { useSecretSubmit } from './ui/use_secret_submit';
export { getUser, listUsers, readLiveUser, requireLiveUser, toUserListEntry, type UserListEntry } from './user_reads';
