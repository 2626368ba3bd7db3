// The users feature's entry for what loads on first use, for the settings screen and the wizard: the users page and the first owner.
export { createOwner } from './create_user';
export { UsersPage } from './pages/UsersPage';
