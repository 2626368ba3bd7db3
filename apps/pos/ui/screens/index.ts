// The public screens' entry: what others may use (boot, first run, sign-in and the users it offers, reset, lock, the clock banner, the problem card).
export { BootScreen } from './BootScreen';
export { ClockBanner } from './ClockBanner';
export { StartScreen } from './FirstRunScreen';
export { ForgotPasswordScreen } from './ForgotPasswordScreen';
export { LockScreen } from './LockScreen';
export { LoginScreen } from './LoginScreen';
export { loadLoginUsers } from './login_users';
export { ProblemCard } from './ProblemCard';
